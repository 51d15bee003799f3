// The report file writer: header block, section headers, body lines, components, property
// result comparison and the output chain.
#include "agent/formats/report_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>

#include "agent/core/client_state.h"
#include "agent/formats/report_lines.h"
#include "crypto/certificate_files.h"
#include "data/numerals/numerals.h"
#include "platform/files/file_error.h"
#include "platform/files/file_status.h"
#include "platform/files/stored_door.h"
#include "platform/files/written_file.h"
#include "text/charset/client_transcode.h"
#include "text/format/date_time_text.h"

namespace {

constexpr std::size_t kComponentPiece = 1024;
constexpr std::size_t kResultLineBuffer = 3104;
constexpr std::size_t kEpochLineLimit = 64;

std::string Decimal(std::uint64_t value) { return std::string(FormatDecimal64(value, 1).Text().View()); }

char HexDigit(unsigned value) { return "0123456789abcdef"[value & 15]; }

// The first line of the action site's epoch file, at most 64 bytes; none when unreadable.
bool ReadEpochLine(const FileLocation& file, std::string& line) {
  if (file.IsEmpty()) return false;
  try {
    UnixPlatform::FileReadingPath path;
    StoredDoor::OpenByPath(file, path);
    FileReader reader(path, 0);
    char bytes[kEpochLineLimit];
    MutableUText range(bytes, sizeof bytes);
    while (range.begin < range.end && reader.HasMore()) reader.ReadSome(range);
    line.assign(bytes, static_cast<std::size_t>(range.begin - bytes));
  } catch (const DebuggableException&) {
    return false;  // a missing or unreadable file only drops the line
  }
  line = line.substr(0, line.find_first_of("\r\n"));
  return true;
}

// The host name in the report encoding.
std::string ComputerNameText() {
  try {
    const HostNameInfo host;
    ClientTranscoder& transcoder = ClientTranscode::Instance();
    if (!transcoder.LocalNeedsTranscoding()) return std::string(host.name.AsUText().View());
    LabelledString converted;
    CharacterSetResult result = transcoder.UTF8ToReport(host.name.AsUText(), converted);
    if (result.IsSuccess()) return std::string(converted.AsUText().View());
    result.SetContext("transcoding UTF8ToReport in ReportFile::AddFileHeader");
    transcoder.ReportFailure(result);
    return EscapeNonAlphanumeric(host.name.AsUText());
  } catch (const DebuggableException&) {
    return "<transcode error>";
  }
}

}  // namespace

std::string ReportDateText(std::int64_t microseconds) {
  const std::int32_t zone = LocalZoneOffsetSeconds();
  const TextDateTime local = DateTimeFromMicroseconds(microseconds, zone);
  const std::int32_t minutes = (zone < 0 ? -zone : zone) / 60;
  char offset[8];
  std::snprintf(offset, sizeof offset, "%c%02d%02d", zone < 0 ? '-' : '+', minutes / 60 % 100, minutes % 60);
  return std::string(FormatDateText(local.date).AsUText().View()) + " " +
         std::string(FormatTimeOfDayText(local.time).AsUText().View()) + " " + offset;
}

std::string EscapeNonAlphanumeric(UText text) {
  std::string out;
  for (const char c : text.View()) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z')) {
      out += c;
    } else {
      out += '%';
      out += HexDigit(byte >> 4);
      out += HexDigit(byte);
    }
  }
  return out;
}

std::string ReportFieldValue(UText value) {
  std::string out;
  for (const char c : value.View()) {
    if (c == '\r') out += "%0d";
    else if (c == '\n') out += "%0a";
    else out += c;
  }
  return out;
}

std::unique_ptr<ReportFile> ReportFile::OpenForReport(const FileLocation& epochFile, std::uint32_t firstSequence,
                                                      std::uint32_t lastSequence, std::int64_t reportTime,
                                                      bool version14, const Chain& chain) {
  return std::make_unique<ReportFile>(ClientSettings::GetStoragePath(), false, false, epochFile, firstSequence,
                                      lastSequence, reportTime, version14, chain);
}

std::unique_ptr<ReportFile> ReportFile::OpenReportFileWriterChain(bool fastQuery, const FileLocation& epochFile,
                                                                  std::int64_t reportTime, bool version14,
                                                                  const Chain& chain) {
  return std::make_unique<ReportFile>(ClientSettings::GetStoragePath(), fastQuery, false, epochFile, 0, 0,
                                      reportTime, version14, chain);
}

std::unique_ptr<ReportFile> ReportFile::OpenFragment(const FileLocation& epochFile, std::uint32_t firstSequence,
                                                     std::uint32_t lastSequence, std::int64_t reportTime) {
  return std::make_unique<ReportFile>(ClientSettings::GetStoragePath(), false, true, epochFile, firstSequence,
                                      lastSequence, reportTime, true, Chain{});
}

ReportFile::ReportFile(const FileLocation& folder, bool fastQuery, bool fragment, const FileLocation& epochFile,
                       std::uint32_t firstSequence, std::uint32_t lastSequence, std::int64_t reportTime,
                       bool version14, const Chain& chain)
    : location_(folder, UText(fastQuery ? "__fasteval_report" : "__report")),
      row_(fastQuery ? StoredRow::FastQueryReportFile : StoredRow::ReportFile),
      epochFile_(epochFile),
      fragment_(fragment),
      firstSequence_(firstSequence),
      lastSequence_(lastSequence),
      reportTime_(reportTime),
      version14_(version14) {
  DataReceiver* toFile = &sink_;
  if (!fragment) {
    // The report is compressed only when it is encrypted.
    if (chain.recipient) {
      encryptor_.SetRecipient(sink_, chain.recipient, EVP_aes_256_cbc());
      compressor_.SetTarget(encryptor_);
      toFile = &compressor_;
    }
    if (chain.signerCertificate && chain.signerKey) {
      signer_.Begin(*toFile, chain.signerCertificate, chain.signerKey, UText(chain.digestName), nullptr);
      toFile = &signer_;
    }
    if (chain.second) {
      tee_.SetOutputs(*toFile, *chain.second);
      toFile = &tee_;
    }
  }
  bufferer_ = std::make_unique<DataBufferer<512>>(*toFile);
  front_ = bufferer_.get();
  if (fragment) Open();
}

ReportFile::~ReportFile() {
  if (file_.IsOpen()) file_.Close();
  if (finished_ >= 0) ::close(finished_);
}

void ReportFile::Open() {
  // Through its row: a link or FIFO planted at the report's name goes aside, never written through.
  // A folder no row names is its caller's own (a query tool's).
  try {
    StoredDoor::OpenWritingByPath(location_, file_, StoredOpen::Truncate);
  } catch (const FileIOError& failure) {
    if (!OpenInMemory(failure.Code())) throw;
  }
  front_->Begin();
  opened_ = true;
}

std::unique_ptr<AnonymousFile> ReportFile::NewMemory(int error) const {
  // Memory stands in for a place that takes no write, which would silence every report of the
  // life. A query's one report on a full disk is not sent, as its manager says: the disk full
  // is the query's answer.
  const bool full = error == ENOSPC || error == EDQUOT;
  if (fragment_ || !StoredDoor::IsUnwritable(error) || (full && row_ == StoredRow::FastQueryReportFile)) return nullptr;
  auto memory = std::make_unique<AnonymousFile>("report");
  if (!memory->IsOpen()) return nullptr;
  return memory;
}

bool ReportFile::OpenInMemory(int error) {
  std::unique_ptr<AnonymousFile> memory = NewMemory(error);
  if (!memory) return false;
  StoredDoor::OpenWritingByPath(memory->Location(), file_, StoredOpen::Truncate);
  // Said by the door for a stored report already; this says it for any other.
  StoredDoor::TellUnwritable(row_, location_, error);
  memory_ = std::move(memory);
  return true;
}

bool ReportFile::MoveToMemory(int error, std::uint64_t length) {
  if (memory_ || !file_.IsOpen()) return false;
  std::unique_ptr<AnonymousFile> memory = NewMemory(error);
  if (!memory) return false;
  // What went to the file so far is read back from it: a file that takes no write still reads.
  if (!memory->CopyFrom(file_.descriptor, length)) return false;
  // The open path now writes the copy: the chain goes on where it was.
  if (::dup3(memory->Descriptor(), file_.descriptor, O_CLOEXEC) < 0) return false;
  StoredDoor::TellUnwritable(row_, location_, error);
  memory_ = std::move(memory);
  return true;
}

void ReportFile::Sink::Receive(UText bytes) {
  const std::uint64_t at = writer_.Position();
  try {
    writer_.WriteBytes(bytes);
  } catch (const FileIOError& failure) {
    if (!owner_.MoveToMemory(failure.Code(), at)) throw;
    writer_.SetPosition(at);
    writer_.WriteBytes(bytes);
  }
}

void ReportFile::PutLine(UText text) {
  Put(text);
  Put(UText("\r\n"));
}

void ReportFile::WriteField(UText name, UText value) {
  Put(name);
  Put(UText(": "));
  PutLine(UText(ReportFieldValue(value)));
}

void ReportFile::AddFileHeader() {
  if (!opened_) Open();
  WriteField("ResultsMessageVersion", version14_ ? "1.4" : "1.3");
  const std::uint64_t computerId =
      queryHeader_ ? queryComputerId_ : static_cast<std::uint64_t>(ClientSettings::GetComputerId());
  WriteField("ComputerID", UText(Decimal(computerId)));
  WriteField("ComputerName", UText(ComputerNameText()));
  std::string epoch;
  if (!queryHeader_ && ReadEpochLine(epochFile_, epoch)) WriteField("VuzazuVedeEpoch", UText(epoch));
  WriteField("Date", UText(ReportDateText(reportTime_)));
  WriteField("ReportSequenceRangeStart", UText(Decimal(firstSequence_)));
  WriteField("ReportSequenceRangeEnd", UText(Decimal(lastSequence_)));
  WriteField("ReportEncoding", UText(ClientTranscode::Instance().LocalEncodingName()));
  PutLine(UText());
}

void ReportFile::AddQueryFileHeader(std::uint64_t computerId) {
  queryHeader_ = true;
  queryComputerId_ = computerId;
  AddFileHeader();
}

void ReportFile::EnsureHeader() {
  if (opened_) return;
  if (fragment_) Open();
  else if (queryHeader_) AddQueryFileHeader(queryComputerId_);
  else AddFileHeader();
}

void ReportFile::WriteSiteFields(const ReportSiteFields& site) {
  PutLine("===");
  WriteField("SiteName", UText(site.name));
  WriteField("SiteVersion", UText(Decimal(site.version)));
  if (!site.manyVersion.empty() && site.manyVersion.find_first_not_of('0') != std::string::npos)
    WriteField("ManySiteVersion", UText(site.manyVersion));
  WriteField("SiteURL", UText(site.url));
}

void ReportFile::WriteTarnelSiteHeader(const ReportSiteFields& site) {
  EnsureHeader();
  WriteSiteFields(site);
  WriteField("SiteType", "Tarnel");
  PutLine(UText());
}

void ReportFile::WriteQuestionSiteHeader(const ReportSiteFields& site, bool actionResults) {
  EnsureHeader();
  WriteSiteFields(site);
  WriteField("SiteType", "Questions");
  WriteField("SiteSubType", actionResults ? "ActionResults" : "RetrievedProperties");
  PutLine(UText());
}

void ReportFile::WritePropertySiteHeader(const ReportSiteFields& site, std::uint64_t itemId) {
  EnsureHeader();
  WriteSiteFields(site);
  WriteField("SiteType", "Questions");
  if (itemId != 0) WriteField("TarnelContext", UText(Decimal(itemId)));
  else WriteField("SiteSubType", "RetrievedProperties");
  PutLine(UText());
}

void ReportFile::WriteQuerySiteHeader(std::uint64_t computerId, std::uint64_t queryId) {
  if (!opened_) AddQueryFileHeader(computerId);
  PutLine("===");
  WriteField("SiteName", "Query");
  WriteField("SiteVersion", "1");
  WriteField("SiteType", "Questions");
  WriteField("TarnelContext", UText(Decimal(queryId)));
  PutLine(UText());
}

void ReportFile::WriteRelevance(char marker, std::uint64_t id) {
  Put(UText(&marker, 1));
  PutLine(UText(Decimal(id)));
}

void ReportFile::WriteRelevanceChangeById(std::uint64_t id, bool relevant) {
  WriteRelevance(relevant ? kRelevantChanged : kIrrelevantChanged, id);
}

void ReportFile::WriteRelevanceStateById(std::uint64_t id, bool relevant) {
  WriteRelevance(relevant ? kRelevantSame : kIrrelevantSame, id);
}

void ReportFile::WriteIdAndText(std::uint64_t id, UText tag, UText text) {
  Put(UText(Decimal(id)));
  Put(tag);
  Put(UText(": "));
  PutLine(text);
}

void ReportFile::AppendComponentFile(const FileLocation& component) {
  // A component is one of the agent's files (a result, a fragment, a site's deleted list): read
  // through its row.
  UnixPlatform::FileReadingPath path;
  StoredDoor::OpenByPath(component, path);
  AppendComponentFile(path);
}

void ReportFile::AppendComponentFile(UnixPlatform::FileReadingPath& path) {
  EnsureHeader();
  FileReader reader(path, 0);
  char piece[kComponentPiece];
  bool first = true;
  while (reader.HasMore()) {
    MutableUText range(piece, sizeof piece);
    reader.ReadSome(range);
    const UText read(piece, range.begin);
    if (first && read.Length() > 0 && read.begin[0] == '\0') throw BadReportComponent();
    first = false;
    Put(read);
  }
}

void ReportFile::AppendComponentText(UText component) {
  EnsureHeader();
  if (component.Length() > 0 && component.begin[0] == '\0') throw BadReportComponent();
  Put(component);
}

void ReportFile::MarkChangedProperties(PropertyChangeMarks& marks, const std::string& newResults,
                                       const FileLocation& previous) {
  std::set<std::uint64_t> compared;
  const auto markAllUncompared = [&] {
    for (const std::uint64_t id : marks.QuestionIds())
      if (!compared.count(id)) marks.SetChangeSequence(id, lastSequence_);
  };
  std::unique_ptr<LinePieceReader> before;
  try {
    before = std::make_unique<LinePieceReader>(previous, kResultLineBuffer);
  } catch (const DebuggableException&) {
    markAllUncompared();
    return;
  }
  try {
    LinePieceReader after(newResults, kResultLineBuffer);
    bool haveAfter = after.Next(), haveBefore = before->Next();
    while (haveAfter) {
      const std::uint64_t id = LeadingId(after.Piece());
      if (!haveBefore || CompareLeadingIds(after.Piece(), before->Piece()) < 0) {
        // Only in the new file.
        if (marks.Contains(id)) marks.SetChangeSequence(id, lastSequence_);
        compared.insert(id);
        haveAfter = after.Next();
        continue;
      }
      if (CompareLeadingIds(after.Piece(), before->Piece()) > 0) {
        haveBefore = before->Next();  // only in the previous file
        continue;
      }
      const std::string typed = Decimal(id) + "i: timed(";
      if (UTextStartsWith(after.Piece(), UText(typed)) && marks.Contains(id)) marks.SetTimed(id);
      bool changed = false;
      while (haveAfter && haveBefore && LeadingId(after.Piece()) == id && LeadingId(before->Piece()) == id) {
        if (after.Piece().View() != before->Piece().View()) changed = true;
        haveAfter = after.Next();
        haveBefore = before->Next();
      }
      // A different number of lines for the id.
      if ((haveAfter && LeadingId(after.Piece()) == id) || (haveBefore && LeadingId(before->Piece()) == id))
        changed = true;
      while (haveAfter && LeadingId(after.Piece()) == id) haveAfter = after.Next();
      while (haveBefore && LeadingId(before->Piece()) == id) haveBefore = before->Next();
      if (changed && marks.Contains(id)) marks.SetChangeSequence(id, lastSequence_);
      compared.insert(id);
    }
  } catch (const DebuggableException&) {
    // What could not be compared counts as changed, so it is sent again.
    markAllUncompared();
  }
}

void ReportFile::CopyChangedPropertyResults(const std::string& results, PropertyChangeMarks& marks) {
  LinePieceReader reader(results, kResultLineBuffer);
  bool haveUnchangedLine = false;
  std::uint64_t lastUnchangedId = 0;
  while (reader.Next()) {
    const std::uint64_t id = LeadingId(reader.Piece());
    std::uint32_t sequence = marks.ChangeSequence(id);
    if (sequence >= firstSequence_) {
      if (sequence > lastSequence_) marks.SetChangeSequence(id, lastSequence_);
      Put(reader.Piece());
      continue;
    }
    if (version14_ && (!haveUnchangedLine || id != lastUnchangedId) && marks.KeepStatistics(id) &&
        !marks.Timed(id)) {
      Put(UText(Decimal(id)));
      PutLine("u: ");
      haveUnchangedLine = true;
      lastUnchangedId = id;
    }
  }
}

void ReportFile::EndStream() {
  front_->End();
  if (!memory_ && finished_ < 0) HoldFinished();
  file_.Close();
  // The whole report reached its file: a full disk said before is said again when it comes back.
  if (!memory_) StoredDoor::Written(location_);
}

void ReportFile::HoldFinished() {
  finished_ = ::fcntl(file_.descriptor, F_DUPFD_CLOEXEC, 0);
  HoldBodyInMemory();
}

bool ReportFile::HoldBodyInMemory() {
  if (memory_ || finished_ < 0 || AnonymousFile::OpenFailure(Body()) == 0) return false;
  auto memory = std::make_unique<AnonymousFile>("report");
  if (!memory->IsOpen() || !memory->CopyFrom(finished_)) return false;
  memory_ = std::move(memory);
  return true;
}

FileLocation ReportFile::Body() const {
  if (memory_) return memory_->Location();
  if (finished_ >= 0) return FileLocation("/proc/self/fd/" + std::to_string(finished_));
  return location_;
}

void ReportFile::Close() {
  if (!opened_) return;
  PutLine("===");
  EndStream();
}

void ReportFile::Finish() {
  if (!opened_) return;
  EndStream();
}

void ReportFile::Discard() {
  try {
    if (file_.IsOpen()) file_.Close();
  } catch (const DebuggableException&) {
  }
  memory_.reset();
  if (finished_ >= 0) {
    RemoveWrittenFile(row_, location_, finished_);
    ::close(finished_);
    finished_ = -1;
  } else {
    // A report to which nothing was written has no file: nothing to wait for. Whatever is left is
    // truncated by the next report's open.
    StoredDoor::Remove(row_, location_);
  }
  opened_ = false;
}
