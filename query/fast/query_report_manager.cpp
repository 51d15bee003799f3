// Building, posting and discarding query reports, with the encryption choice and the one
// clear-text rebuild after a cryptographic failure of an optionally encrypted report.
#include "query/fast/query_report_manager.h"

#include <openssl/err.h>

#include <optional>

#include "agent/formats/report_copies.h"
#include "crypto/openssl/openssl_error.h"
#include "data/numerals/numerals.h"
#include "crypto/signing_digest_settings.h"
#include "http/client/client_request_headers.h"
#include "http/client/request_paths.h"
#include "http/client/request_results.h"
#include "http/client/response_file.h"
#include "platform/files/file_error.h"
#include "platform/files/stored_door.h"

namespace {

constexpr std::uint64_t kMostAnswerBytes = 64 * 1024;

std::string ChosenDigest(const QueryReportSettings& settings) {
  DigestAlgorithmList list;
  for (const std::string& name : settings.signingDigests) list.Add(UText(name));
  return settings.firstAcceptableDigest ? FirstAvailableDigestName(list) : LastAvailableDigestName(list);
}

void Debug(const QueryReportSettings& settings, const std::string& line) {
  if (settings.debugLog) settings.debugLog(line);
}
void Log(const QueryReportSettings& settings, const std::string& line) {
  if (settings.log) settings.log(line);
}

bool StopOrRestart(const QueryReportSettings& settings) { return settings.interrupted() || settings.restartPending(); }

}  // namespace

void WriteQueryReportLines(ReportFile& report, std::uint64_t number, const QueryAnswerList& answers) {
  if (answers.empty() || (answers.size() == 1 && !answers[0].error)) {
    report.WriteIdAndText(number, UText("i"), UText("string"));
    report.WriteIdAndText(number, UText(), answers.empty() ? UText() : UText(answers[0].text));
    return;
  }
  if (answers.size() == 1) {
    report.WriteIdAndText(number, UText("e"), UText(answers[0].text));
    return;
  }
  report.WriteIdAndText(number, UText("m"), UText());
  report.WriteIdAndText(number, UText("i"), UText("string"));
  for (const QueryAnswer& answer : answers)
    report.WriteIdAndText(number, UText(answer.error ? "me" : "m"), UText(answer.text));
}

QueryReportManager& QueryReportManager::Instance() {
  static QueryReportManager manager;
  return manager;
}

bool QueryReportManager::Report(const FastQuery& query, const QueryReportSettings& settings) {
  Debug(settings, "QueryReportManager: Entering Reporting Logic.");
  if (query.answers.empty()) {
    Debug(settings, "QueryReportManager: Not sending report because there is no answer.");
    return false;
  }
  const bool posted = BuildAndPost(query, settings);
  if (!posted && settings.restartPending()) Debug(settings, "QueryReportManager: Report aborted with restart command pending");
  return posted;
}

bool QueryReportManager::BuildAndPost(const FastQuery& query, const QueryReportSettings& settings) {
  bool encrypt = false;
  switch (settings.encryption) {
    case ReportEncryption::Required:
      if (!settings.serverAcceptsEncryption) {
        Debug(settings, "QueryReportManager: Not sending report; encryption required and server is not compatible.");
        return false;
      }
      encrypt = true;
      break;
    case ReportEncryption::Optional: encrypt = !skipEncryptionOnce_ && settings.serverAcceptsEncryption; break;
    case ReportEncryption::Neither: break;
  }
  X509* recipient = nullptr;
  if (encrypt) {
    if (settings.mastheadSigner) {
      recipient = settings.mastheadSigner;
      ERR_clear_error();
      if (!encryptedNoticeLogged_) Log(settings, "QueryReportManager Encryption: reports encrypted");
      encryptedNoticeLogged_ = true;
    } else if (settings.encryption == ReportEncryption::Required) {
      Log(settings, "QueryReportManager Encryption: encryption required and no certificate; report not sent");
      return false;
    } else {
      if (!clearTextNoticeLogged_)
        Log(settings, "QueryReportManager Encryption: optional encryption with no certificate; reports in cleartext");
      clearTextNoticeLogged_ = true;
    }
  }
  skipEncryptionOnce_ = false;

  bool encrypted = false;
  try {
    const bool posted = Build(query, settings, recipient, encrypted);
    retryAllowed_ = true;
    return posted;
  } catch (const OpenSSLError& failure) {
    Log(settings, "QueryReportManager: Openssl error while building report: " + std::string(failure.GetMessage().View()));
    if (encrypted && settings.encryption == ReportEncryption::Optional) {
      skipEncryptionOnce_ = true;
      if (retryAllowed_) {
        retryAllowed_ = false;
        const bool posted = BuildAndPost(query, settings);
        retryAllowed_ = true;
        return posted;
      }
    }
  } catch (const FileIOError& failure) {
    // The class names the failure; its message would carry the report's path into the log.
    Log(settings, "QueryReportManager: Error building or posting report: " + DescribeFileError(failure));
  } catch (...) {
    // Whatever the failure, the report ends here: the file is gone and the next one may retry.
    Log(settings, "QueryReportManager: Error building or posting report.");
  }
  retryAllowed_ = true;
  return false;
}

bool QueryReportManager::Build(const FastQuery& query, const QueryReportSettings& settings, X509* recipient,
                               bool& encrypted) {
  std::unique_ptr<CarbonCopySink> copy;
  if (!settings.carbonCopyFolder.IsEmpty() && MakePrivateFolder(settings.carbonCopyFolder.Text())) {
    copy = std::make_unique<CarbonCopySink>(
        FileLocation(settings.carbonCopyFolder, UText(CarbonCopyName(query.id, "_fe.txt"))).Text());
    if (!copy->IsOpen()) copy.reset();
  }
  DiscardingSink discard;
  ReportFile::Chain chain;
  chain.second = copy ? static_cast<DataReceiver*>(copy.get()) : &discard;
  chain.recipient = recipient;
  if (settings.signReports && settings.signerCertificate && settings.signerKey) {
    chain.signerCertificate = settings.signerCertificate;
    chain.signerKey = settings.signerKey;
  }
  if (settings.signingDigests.empty()) {
    Debug(settings, "QueryReportManager: Not sending report; No valid signing algorithm.");
    return false;
  }
  chain.digestName = ChosenDigest(settings);
  encrypted = recipient != nullptr;

  ReportFile report(settings.storageFolder, true, false, FileLocation(), 0, 0, settings.serverTimeAtConfig, true,
                    chain);
  // The file never outlives this call.
  struct Discarder {
    ReportFile& report;
    ~Discarder() { report.Discard(); }
  } discarder{report};
  if (StopOrRestart(settings)) return false;
  report.WriteQuerySiteHeader(settings.computerId, query.id);
  if (StopOrRestart(settings)) return false;
  std::uint64_t number = 0;
  for (const QueryAnswerList& answers : query.answers) {
    try {
      WriteQueryReportLines(report, ++number, answers);
    } catch (const FileIOError& failure) {
      Log(settings, "QueryReportManager: Error building tarnel relevance for report: " + DescribeFileError(failure));
      throw;
    } catch (...) {
      Debug(settings, "QueryReportManager: Error reporting Tarnel state.");
      throw;
    }
  }
  report.Close();
  if (StopOrRestart(settings)) return false;
  return PostReport(report, settings, encrypted, query.id);
}

bool QueryReportManager::PostReport(ReportFile& report, const QueryReportSettings& settings, bool encrypted,
                                    std::uint32_t id) {
  Debug(settings, "QueryReportManager - Attempting to post report");
  if (!DoUploadFile(report, settings)) {
    Debug(settings, "QueryReportManager - Post Report Failure.");
    return false;
  }
  Log(settings, std::string(encrypted ? "Encrypted " : "") + "Vantor Query Report of query with id " +
                    std::to_string(id) + " posted successfully");
  if (encrypted && !settings.carbonCopyFolder.IsEmpty()) KeepEncryptedCopy(report, settings, id);
  Debug(settings, "QueryReportManager - report sent successfully.");
  return true;
}

bool QueryReportManager::DoUploadFile(ReportFile& report, const QueryReportSettings& settings) {
  if (settings.reportPostUrl.empty()) return false;
  if (settings.restartPending()) return false;
  if (settings.interrupted()) {
    Log(settings, "QueryReportManager: Aborting report prior to post (shutdown in progress).");
    return false;
  }
  HttpConnectionSettings fallback;
  HttpConnectionSettings& connection = settings.connection ? *settings.connection : fallback;
  std::optional<PostHeaderHandler> handler;
  std::int32_t code = 0;
  {
    // The answer goes however the post ends.
    ResponseFile response(StoredRow::FastQueryAnswer, FileLocation(settings.storageFolder, UText("__fasteval_response")));
    // Each of the two files may be taken into memory once.
    for (int attempt = 0; attempt < 3; ++attempt) {
      handler.emplace(UText("Vantor TVKClient"), UText("x-vantor-zozureva-status:"),
                      UText("application/x-vantor-zozureva-query"));
      // The relay's answer is a status header and a few words: no more of it lands on disk.
      handler->bodyLimit = kMostAnswerBytes;
      std::uint32_t status = 0;
      code = HttpPostFile(UText(settings.reportPostUrl), connection, report.Body(), response.Target(), *handler, status,
                          {}, [&](int) -> std::uint8_t { return settings.interrupted() ? 1 : 0; });
      if (code == 0 || settings.interrupted()) break;
      // An answer file that took no write meanwhile is told once and the answer held in memory; a
      // report file the agent may no longer open is posted from its copy. A relay that gave its
      // status has the report: posting it again would send it twice.
      const bool heldAnswer = response.HoldInMemory();
      const bool heldBody = report.HoldBodyInMemory();
      if ((!heldAnswer && !heldBody) || !handler->CapturedValue(0).IsEmpty()) break;
    }
  }
  Debug(settings, "QueryReportManager DoUploadFile: " + std::string(connection.authenticationSchemeText.AsUText().View()) +
                      " authentication used.");
  const UText value = handler->CapturedValue(0);
  // After a transfer that worked, a missing or malformed status raises NotANumeral, which
  // ends the report.
  if (code == 0 && ParseDecimal32(value) == 1) return true;
  // Only the answer's body, which nothing reads, was lost to a place that took no write.
  if (code != 0 && value.View() == "1") return true;
  if (settings.interrupted()) Debug(settings, "QueryReportManager: Report failure after post (shutdown in progress).");
  Log(settings, "QueryReportManager: Error posting report to: '" + settings.reportPostUrl + "' (" +
                    std::string(TransferErrorText(code).AsUText().View()) + ")");
  if (!value.IsEmpty()) Debug(settings, std::string(value.View()));
  return false;
}

void QueryReportManager::KeepEncryptedCopy(const ReportFile& report, const QueryReportSettings& settings,
                                           std::uint32_t id) {
  if (!MakePrivateFolder(settings.carbonCopyFolder.Text())) return;
  // An existing copy is kept: O_EXCL refuses to replace it.
  CopyFileExclusively(report.Body().Text(),
                      FileLocation(settings.carbonCopyFolder, UText(CarbonCopyName(id, "_fe.enc"))).Text());
}
