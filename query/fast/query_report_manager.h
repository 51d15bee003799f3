// Query reports: the answers of one finished fast query as a small report file
// "__fasteval_report" (one "Query" section, result lines per question), written through the
// report writer chain (signed, compressed and encrypted as configured), posted to the relay
// and deleted again; with optional carbon copies of the clear text and the posted file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "agent/formats/report_copies.h"
#include "agent/formats/report_file.h"
#include "http/client/http_connection_settings.h"
#include "platform/files/file_location.h"
#include "query/fast/fast_query.h"


// What the query manager's configuration gives the report of one query.
struct QueryReportSettings {
  std::function<void(const std::string&)> log;       // the agent's log
  std::function<void(const std::string&)> debugLog;  // debug lines
  std::function<bool()> interrupted = [] { return false; };
  std::function<bool()> restartPending = [] { return false; };
  std::uint64_t computerId = 0;
  std::string reportPostUrl;
  HttpConnectionSettings* connection = nullptr;
  FileLocation storageFolder;
  FileLocation carbonCopyFolder;  // empty: no copies
  ReportEncryption encryption = ReportEncryption::Optional;
  X509* mastheadSigner = nullptr;  // the encryption certificate
  X509* signerCertificate = nullptr;
  EVP_PKEY* signerKey = nullptr;
  std::int64_t serverTimeAtConfig = 0;
  bool serverAcceptsEncryption = true, signReports = true, firstAcceptableDigest = true;
  std::vector<std::string> signingDigests;  // the process's signing-digest list
};

// The result lines of question `number`: "i"/"" for none or one value, "e" for one error,
// "m", "i" and "m"/"me" lines for several.
void WriteQueryReportLines(ReportFile& report, std::uint64_t number, const QueryAnswerList& answers);

class QueryReportManager {
 public:
  static QueryReportManager& Instance();

  // True when the report was posted and accepted.
  bool Report(const FastQuery& query, const QueryReportSettings& settings);

 private:
  bool BuildAndPost(const FastQuery& query, const QueryReportSettings& settings);
  bool Build(const FastQuery& query, const QueryReportSettings& settings, X509* recipient, bool& encrypted);
  bool PostReport(ReportFile& report, const QueryReportSettings& settings, bool encrypted, std::uint32_t id);
  bool DoUploadFile(ReportFile& report, const QueryReportSettings& settings);
  void KeepEncryptedCopy(const ReportFile& report, const QueryReportSettings& settings, std::uint32_t id);

  bool skipEncryptionOnce_ = false;
  bool encryptedNoticeLogged_ = false;
  bool clearTextNoticeLogged_ = false;
  bool retryAllowed_ = true;
};
