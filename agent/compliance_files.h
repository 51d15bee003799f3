// The files of the local compliance API: a requester puts "request.xml" into the request
// folder, the agent answers with "response.xml" in the response folder. This file holds the
// two folders, the request and the record list a response is written from, and the reading
// and writing of both documents on either side.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files/file_location.h"
#include "platform/text_range.h"

enum class ComplianceRequestType : std::uint32_t { Open = 0, Close = 1, Progress = 2 };

struct ComplianceRequest {
  ComplianceRequestType type = ComplianceRequestType::Progress;
  // The site whose compliance document is asked for (before percent-encoding).
  std::string url;
  // The document's file name in the site's compliance folder, or a content item id.
  std::string document;
  std::uint32_t flags = 0;

  static ComplianceRequest MakeClose() { return {ComplianceRequestType::Close, {}, {}, 0}; }
  static ComplianceRequest MakeOpen(std::string url, std::string document, std::uint32_t flags) {
    return {ComplianceRequestType::Open, std::move(url), std::move(document), flags};
  }
};

struct ComplianceRecord {
  std::string designator, result, resultType, evaluationTime, description, comment;
};

// What a response is written from: the type answered, the records, and for a Progress answer
// the state (1 finished, 2 failed, 3 working) with its error and percent.
class ComplianceRecordList {
 public:
  ComplianceRecordList() = default;
  explicit ComplianceRecordList(ComplianceRequestType type) { Init(type); }

  void Init(ComplianceRequestType type);
  // Back to an empty Progress list.
  void Reset() { Init(ComplianceRequestType::Progress); }
  void AddRecord(UText designator, UText result, UText resultType, UText evaluationTime, UText description,
                 UText comment);
  std::size_t Count() const { return records_.size(); }
  const ComplianceRecord& At(std::size_t index) const { return records_.at(index); }

  ComplianceRequestType type = ComplianceRequestType::Progress;
  std::int32_t progressError = 0;
  std::uint32_t progressPercent = 0;
  std::uint32_t progressState = 2;

 private:
  std::vector<ComplianceRecord> records_;
};

// The failures of the compliance files; empty classes, only their type is tested.
struct ClientComplianceRequestIOWriteFailure {};
struct ClientComplianceResponseIOWriteFailure {};
struct ClientComplianceResponseReadFailure {};
struct ClientComplianceResponseBadDocumentType {};
struct ClientComplianceResponseTypeFailure {};

namespace ComplianceFiles {

// "/var/opt/TVKClient/RequestDir", made 0755 when missing (FileFoundError when something
// else has the name), and "/var/opt/TVKClient/ResponseDir", never made by the agent.
const FileLocation& RequestFolder();
const FileLocation& ResponseFolder();
FileLocation RequestFile();
FileLocation ResponseFile();
FileLocation LockFile();

// The agent's side. A request is read only from a regular file owned by root (or by the
// agent's own user) that is not a link; false for no file, an unreadable or malformed one or
// another root. A RequestFlags text that is no number raises NotANumeral or NumeralTooLarge.
bool ParseRequestFile(ComplianceRequest& out, const FileLocation& location);
bool ReadRequestFile(ComplianceRequest& out);
// Written under "responseTemp.xml", made afresh (never through a link), synced and moved
// over "response.xml". On a failure the temporary goes, "response.xml" stays as it was, and
// ClientComplianceResponseIOWriteFailure is raised.
void WriteResponseFile(const ComplianceRecordList& list);
void DeleteRequestFile();
void DeleteResponseFile();

// The requester's side.
void WriteRequestFile(const ComplianceRequest& request);
bool RequestFileExists();
void ParseResponseFile(ComplianceRecordList& out, const FileLocation& location);
void ReadResponseFile(ComplianceRecordList& out);

// The documents' bytes, as written.
std::string ResponseDocument(const ComplianceRecordList& list);
std::string RequestDocument(const ComplianceRequest& request);

}  // namespace ComplianceFiles
