// Building, posting and discarding query reports, with the encryption choice and the one
// clear-text rebuild after a cryptographic failure of an optionally encrypted report.
#include "query/fast/query_report_manager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <openssl/err.h>

#include "crypto/openssl/openssl_error.h"
#include "data/numerals/numerals.h"
#include "crypto/signing_digest_settings.h"
#include "http/client/client_request_headers.h"
#include "http/client/request_paths.h"
#include "http/client/request_results.h"
#include "platform/exceptions/describe_exception.h"
#include "platform/files/client_file_retry_log.h"
#include "platform/files/file_error.h"
#include "platform/files/file_operations.h"

namespace {

// The clear-text copy: created or replaced with mode 0600, never through a link.
class CarbonCopySink : public DataReceiver {
 public:
  explicit CarbonCopySink(const std::string& path) {
    ::unlink(path.c_str());
    descriptor_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  }
  ~CarbonCopySink() override {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  bool IsOpen() const { return descriptor_ >= 0; }
  // A copy that cannot be written is given up; the report goes on.
  void Receive(UText bytes) override {
    if (descriptor_ >= 0 && !WriteAllRetryingEintr(descriptor_, bytes.begin, bytes.Length())) {
      ::close(descriptor_);
      descriptor_ = -1;
    }
  }

 private:
  int descriptor_ = -1;
};

class DiscardingSink : public DataReceiver {
 public:
  void Receive(UText) override {}
};

// The folder and its missing parents, the folder itself 0700 and no link.
bool MakePrivateFolder(const std::string& path) {
  std::string partial;
  for (std::size_t at = 0; at != std::string::npos;) {
    const std::size_t next = path.find('/', at + 1);
    partial = path.substr(0, next);
    at = next;
    if (partial.empty()) continue;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool CopyFileExclusively(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool ok = out >= 0;
  char buffer[65536];
  while (ok) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n == 0) break;
    ok = n > 0 && WriteAllRetryingEintr(out, buffer, static_cast<std::size_t>(n));
  }
  ::close(in);
  if (out >= 0) ::close(out);
  return ok;
}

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

ReportEncryption ReportEncryptionFromText(UText text) {
  if (UTextEqualsIgnoringCase(text, UText("required"))) return ReportEncryption::Required;
  if (UTextEqualsIgnoringCase(text, UText("optional"))) return ReportEncryption::Optional;
  return ReportEncryption::Neither;
}

std::string CarbonCopyName(std::uint32_t queryId, const char* suffix) {
  char name[9];
  std::snprintf(name, sizeof name, "%08x", queryId);
  return std::string(name) + suffix;
}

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
  } catch (const FileIOError&) {
    Log(settings, "QueryReportManager: Error building or posting report: " + DescribeCurrentException());
  } catch (const DebuggableException&) {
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
    } catch (const FileIOError&) {
      Log(settings, "QueryReportManager: Error building tarnel relevance for report: " + DescribeCurrentException());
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

bool QueryReportManager::PostReport(const ReportFile& report, const QueryReportSettings& settings, bool encrypted,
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

bool QueryReportManager::DoUploadFile(const ReportFile& report, const QueryReportSettings& settings) {
  if (settings.reportPostUrl.empty()) return false;
  PostHeaderHandler handler(UText("Vantor TVKClient"), UText("x-vantor-zozureva-status:"),
                            UText("application/x-vantor-zozureva-query"));
  if (settings.restartPending()) return false;
  if (settings.interrupted()) {
    Log(settings, "QueryReportManager: Aborting report prior to post (shutdown in progress).");
    return false;
  }
  HttpConnectionSettings fallback;
  HttpConnectionSettings& connection = settings.connection ? *settings.connection : fallback;
  const FileLocation response(settings.storageFolder, UText("__fasteval_response"));
  std::uint32_t status = 0;
  const std::int32_t code =
      HttpPostFile(UText(settings.reportPostUrl), connection, report.Location(), response, handler, status, {},
                   [&](int) -> std::uint8_t { return settings.interrupted() ? 1 : 0; });
  try {
    DeleteFile(response, DefaultFileRetryLog());
  } catch (const DebuggableException&) {
    // A response that is not there is what we want.
  }
  Debug(settings, "QueryReportManager DoUploadFile: " + std::string(connection.authenticationSchemeText.AsUText().View()) +
                      " authentication used.");
  const UText value = handler.CapturedValue(0);
  // After a transfer that worked, a missing or malformed status raises NotANumeral, which
  // ends the report.
  if (code == 0 && ParseDecimal32(value) == 1) return true;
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
  CopyFileExclusively(report.Location().Text(),
                      FileLocation(settings.carbonCopyFolder, UText(CarbonCopyName(id, "_fe.enc"))).Text());
}
