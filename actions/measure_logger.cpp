// Lines are "<marker> <seconds>,<value>..." ending in CR LF; record texts carry their byte
// length, so they may hold commas. Write and read failures leave the log as it was.
#include "actions/measure_logger.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <limits>

#include "platform/files/stored_door.h"
#include "text/charset/client_transcode.h"

namespace {

constexpr std::int64_t kMicrosecondsPerSecond = 1000000;
constexpr std::size_t kShortLine = 1024;
constexpr std::size_t kRecordLine = 4096;

std::string Seconds(std::int64_t microseconds) { return std::to_string(microseconds / kMicrosecondsPerSecond); }

std::string Cut(std::string line, std::size_t buffer) {
  // The buffer holds the line and its terminating NUL.
  if (line.size() > buffer - 1) line.resize(buffer - 1);
  return line;
}

// What the measure log's files hold; nothing for one missing or of the wrong kind (set aside by
// the stored things' rule).
std::string ReadAll(const std::string& path) {
  return StoredDoor::ReadWhole(StoredRow::MeasureLog, FileLocation(path), std::numeric_limits<std::size_t>::max())
      .value_or(std::string());
}

// Reads an unsigned decimal number at `at`, moving past it; false when there is none.
bool ReadNumber(const std::string& line, std::size_t& at, std::int64_t& value) {
  const std::size_t start = at;
  value = 0;
  while (at < line.size() && line[at] >= '0' && line[at] <= '9') value = value * 10 + (line[at++] - '0');
  return at > start;
}

bool Expect(const std::string& line, std::size_t& at, char c) {
  if (at >= line.size() || line[at] != c) return false;
  ++at;
  return true;
}

bool ReadCountedText(const std::string& line, std::size_t& at, std::string& text) {
  std::int64_t length = 0;
  if (!ReadNumber(line, at, length) || !Expect(line, at, ',')) return false;
  if (static_cast<std::uint64_t>(length) > line.size() - at) return false;
  text = line.substr(at, static_cast<std::size_t>(length));
  at += static_cast<std::size_t>(length);
  return true;
}

struct Record {
  int kind = 0;
  std::int64_t startTime = 0, value = 0, otherTime = 0;
  std::string text1, text2;
};

bool ParseRecord(const std::string& line, Record& record) {
  std::size_t at = 2;
  std::int64_t seconds = 0, other = 0;
  if (!ReadNumber(line, at, seconds) || !Expect(line, at, ',') || !ReadNumber(line, at, record.value) ||
      !Expect(line, at, ',') || !ReadNumber(line, at, other) || !Expect(line, at, ',') ||
      !ReadCountedText(line, at, record.text1) || !Expect(line, at, ',') || !ReadCountedText(line, at, record.text2)) {
    return false;
  }
  record.kind = line[0] == 'S' ? 1 : 2;
  record.startTime = seconds * kMicrosecondsPerSecond;
  record.otherTime = other * kMicrosecondsPerSecond;
  return true;
}

// Calls `line(text, offset)` for each line from `from` on (without CR LF) until it answers false.
template <typename LineHandler>
bool ForEachLine(const std::string& bytes, std::size_t from, LineHandler line) {
  std::size_t at = from;
  while (at < bytes.size()) {
    std::size_t end = bytes.find('\n', at);
    const std::size_t next = end == std::string::npos ? bytes.size() : end + 1;
    if (end == std::string::npos) end = bytes.size();
    if (end > at && bytes[end - 1] == '\r') --end;
    if (!line(bytes.substr(at, end - at), at, next)) return false;
    at = next;
  }
  return true;
}

// The first begin line carrying `value`: its offset and its time in microseconds.
bool LocateBeginLine(const std::string& bytes, std::int64_t value, std::size_t& offset, std::int64_t& time) {
  bool found = false;
  ForEachLine(bytes, 0, [&](const std::string& line, std::size_t at, std::size_t) {
    if (line.size() < 2 || line[0] != '>' || line[1] != ' ') return true;
    std::size_t i = 2;
    std::int64_t seconds = 0, lineValue = 0;
    if (!ReadNumber(line, i, seconds) || !Expect(line, i, ',') || !ReadNumber(line, i, lineValue)) return true;
    if (lineValue != value) return true;
    offset = at;
    time = seconds * kMicrosecondsPerSecond;
    found = true;
    return false;
  });
  return found;
}

bool HasNonASCII(const std::string& line) {
  return std::any_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

bool NamesApplication(const std::string& text, const std::string& application) {
  if (application.empty() || text.size() <= application.size()) return false;
  if (text.compare(text.size() - application.size(), application.size(), application) != 0) return false;
  const char before = text[text.size() - application.size() - 1];
  return before == '/' || before == '\\' || before == ',';
}

}  // namespace

ClientMeasureLogger::ClientMeasureLogger(FileLocation logFile, FileLocation tmpFile, FileLocation timeFile,
                                         std::int64_t interval)
    : logFile_(std::move(logFile)), tmpFile_(std::move(tmpFile)), timeFile_(std::move(timeFile)),
      timeFileInterval_(interval) {}

ClientMeasureLogger::~ClientMeasureLogger() {
  try {
    FlushOpenUsage(static_cast<std::int64_t>(::time(nullptr)) * kMicrosecondsPerSecond);
  } catch (const std::exception&) {
    // A logger going away must not throw; the periods stay open in the log.
  }
}

void ClientMeasureLogger::FlushOpenUsage(std::int64_t now) {
  if (!enabled_ || !openUsage_) return;
  for (const OpenUsagePeriod& period : openUsage_()) {
    RecordUsage(2, period.startTime, period.value, period.text1, period.text2, now);
  }
}

std::int64_t ClientMeasureLogger::Append(const std::string& line) {
  UnixPlatform::FileWritingPath file;
  if (!StoredDoor::OpenForWriting(StoredRow::MeasureLog, logFile_, file, 0644)) {
    // Of the wrong kind: set aside by the rule, and the log begins anew.
    StoredInventory::Prepare(StoredRow::MeasureLog, logFile_);
    if (!StoredDoor::OpenForWriting(StoredRow::MeasureLog, logFile_, file, 0644)) return -1;
  }
  const int fd = file.descriptor;
  const off_t offset = ::lseek(fd, 0, SEEK_END);
  const std::string bytes = line + "\r\n";
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  if (written < bytes.size()) {
    // A part of a line would spoil every read after it.
    [[maybe_unused]] const int cut = ::ftruncate(fd, offset);
    file.Close();
    return -1;
  }
  file.Close();
  return offset;
}

void ClientMeasureLogger::Reset() {
  firstTime_ = beginValue_ = beginLineOffset_ = beginTime_ = baseOffset_ = 0;
  idle_ = true;
  StoredDoor::Remove(StoredRow::MeasureLog, logFile_);
}

void ClientMeasureLogger::RestoreFromFile() {
  if (!enabled_) return;
  const std::string text = ReadAll(timeFile_.NativePath());
  std::size_t at = 0;
  std::int64_t seconds = 0;
  if (!ReadNumber(text, at, seconds) || seconds == 0) return;
  lastTime_ = seconds * kMicrosecondsPerSecond;
  MarkTime(lastTime_);
}

void ClientMeasureLogger::Begin(std::int64_t time, std::int64_t value) {
  if (!enabled_) return;
  beginValue_ = value;
  beginTime_ = time;
  if (!idle_) return;
  firstTime_ = lastTime_ = time;
  idle_ = false;
  const std::int64_t offset = Append(Cut("> " + Seconds(time) + "," + std::to_string(value), kShortLine));
  if (offset >= 0) beginLineOffset_ = offset;
}

void ClientMeasureLogger::MarkTime(std::int64_t time) {
  Append(Cut("F " + Seconds(time) + ",0", kShortLine));
  lastTime_ = time;
}

void ClientMeasureLogger::RecordUsage(int kind, std::int64_t startTime, std::int64_t value, const std::string& text1,
                                      const std::string& text2, std::int64_t otherTime) {
  if (!enabled_ || (kind != 1 && kind != 2)) return;
  const std::string line = std::string(kind == 1 ? "S " : "E ") + Seconds(startTime) + "," + std::to_string(value) +
                           "," + Seconds(otherTime) + "," + std::to_string(text1.size()) + "," + text1 + "," +
                           std::to_string(text2.size()) + "," + text2;
  Append(Cut(line, kRecordLine));
  lastTime_ = startTime;
  idle_ = true;
}

void ClientMeasureLogger::SaveTime(std::int64_t now) {
  const std::int64_t interval = timeFileInterval_ * kMicrosecondsPerSecond;
  if (lastTime_ <= now && now - lastTime_ <= interval) return;
  lastTime_ = now;
  // A place that takes no write is told once; the next sign of life tries again.
  StoredDoor::Write(StoredRow::MeasureLog, timeFile_, UText(Seconds(now)));
}

std::int64_t ClientMeasureLogger::FindBeginLine(const FileLocation& log, std::int64_t value, std::int64_t* time) {
  std::size_t offset = 0;
  std::int64_t found = 0;
  if (!LocateBeginLine(ReadAll(log.NativePath()), value, offset, found)) return 0;
  if (time) *time = found;
  return static_cast<std::int64_t>(offset);
}

void ClientMeasureLogger::TrimToSize(std::int64_t value) {
  if (value == 0) return;
  const std::string bytes = ReadAll(logFile_.NativePath());
  std::size_t offset = 0;
  std::int64_t time = 0;
  if (!LocateBeginLine(bytes, value, offset, time)) return;
  if (!StoredDoor::Write(StoredRow::MeasureLog, logFile_, UText(bytes.substr(offset)))) return;
  baseOffset_ = beginLineOffset_ = 0;
  beginValue_ = value;
  beginTime_ = time;
}

bool ClientMeasureLogger::ReadFrom(std::int64_t& position, const std::string& application,
                                   MeasureRecordCollector& collector, std::int64_t& firstTime,
                                   std::int64_t& lastTime) {
  firstTime = lastTime = 0;
  const std::string bytes = ReadAll(logFile_.NativePath());
  const std::int64_t from = baseOffset_ + position;
  if (from < 0 || static_cast<std::uint64_t>(from) > bytes.size()) return true;
  // Record texts are the local encoding's bytes; outside UTF-8 they cannot be read as UTF-8 text.
  const bool localIsUTF8 = CompareTextEncodingNames(LocalTextEncoding(), UTF8TextEncoding());
  // The position moves past every whole line read, so a record handed over is never handed
  // over again; a last line still being written is read again next time.
  const auto passed = [&](std::size_t next) {
    if (next > 0 && bytes[next - 1] == '\n') position = static_cast<std::int64_t>(next) - baseOffset_;
  };
  return ForEachLine(bytes, static_cast<std::size_t>(from), [&](const std::string& line, std::size_t,
                                                                std::size_t next) {
    if (!localIsUTF8 && HasNonASCII(line)) throw NamedNotIANAUTF8Encoding();
    if (line.size() < 2 || line[1] != ' ') {
      passed(next);
      return true;
    }
    const char marker = line[0];
    if (marker == 'F') {
      passed(next);
      return false;
    }
    if (marker != '>' && marker != 'S' && marker != 'E') {
      passed(next);
      return true;
    }
    std::size_t at = 2;
    std::int64_t seconds = 0;
    if (ReadNumber(line, at, seconds) && seconds != 0) {
      lastTime = seconds * kMicrosecondsPerSecond;
      if (firstTime == 0) firstTime = lastTime;
    }
    Record record;
    if (marker != '>' && ParseRecord(line, record) && NamesApplication(record.text2, application))
      collector.Collect(record.kind, record.startTime, record.value, record.otherTime, record.text1, record.text2);
    passed(next);
    return true;
  });
}

void ClientMeasureLogger::ReadRecords(MeasureRecordCollector& collector, std::int64_t& position) {
  const std::string bytes = ReadAll(logFile_.NativePath());
  const std::int64_t from = baseOffset_ + position;
  if (from < 0 || static_cast<std::uint64_t>(from) > bytes.size()) return;
  ForEachLine(bytes, static_cast<std::size_t>(from), [&](const std::string& line, std::size_t, std::size_t next) {
    Record record;
    if (line.size() > 2 && (line[0] == 'S' || line[0] == 'E') && line[1] == ' ' && ParseRecord(line, record)) {
      collector.Collect(record.kind, record.startTime, record.value, record.otherTime, record.text1, record.text2);
    }
    position = static_cast<std::int64_t>(next) - baseOffset_;
    return true;
  });
}
