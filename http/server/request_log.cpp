#include "http/server/request_log.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "data/url/url_builder.h"
#include "data/url/url_encoding.h"
#include "platform/files/action_paths.h"
#include "platform/files/file_loop.h"
#include "platform/files/file_paths.h"
#include "platform/files/file_status.h"
#include "relevance/datetime/date_time.h"

namespace {

constexpr std::int64_t kDay = 86400000000;
constexpr const char* kMask = "XXXXX";

std::atomic<std::int64_t> lastCleanUp{0};

// The day file a pump thread appends to stays open between its requests: opened again when the
// day's name changes or the file lost its last link (removed, or its folder with it), which is
// looked at once a second. While the thread holds lines back (a pump pass), they wait here and
// go out in one write.
class OpenDayFile {
 public:
  ~OpenDayFile() { Close(); }
  bool holding = false;
  void Append(int descriptor, const std::string& line) {
    if (!holding) {
      WriteAllRetryingEintr(descriptor, line.data(), line.size());
      return;
    }
    held_ += line;
    if (held_.size() >= kMostHeld) Flush();
  }
  void Flush() {
    if (held_.empty()) return;
    if (descriptor_ != -1) WriteAllRetryingEintr(descriptor_, held_.data(), held_.size());
    held_.clear();
  }
  // The descriptor when `path` is the file held and still linked, else -1.
  int Current(const std::string& path, std::int64_t now) {
    if (descriptor_ == -1 || path != path_) return -1;
    if (now >= checkedAt_ && now - checkedAt_ < kRecheckMicroseconds) return descriptor_;
    struct stat64 status;
    if (::fstat64(descriptor_, &status) == 0 && status.st_nlink > 0) {
      checkedAt_ = now;
      return descriptor_;
    }
    Close();
    return -1;
  }
  void Hold(std::string path, int descriptor, std::int64_t now) {
    Close();
    path_ = std::move(path);
    descriptor_ = descriptor;
    checkedAt_ = now;
  }
  void Close() {
    try {
      Flush();
    } catch (...) {
      held_.clear();
    }
    if (descriptor_ != -1) CloseRetryingEintr(descriptor_);
    descriptor_ = -1;
    path_.clear();
  }

 private:
  static constexpr std::int64_t kRecheckMicroseconds = 1000000;
  static constexpr std::size_t kMostHeld = 16384;
  std::string path_;
  int descriptor_ = -1;
  std::int64_t checkedAt_ = 0;
  std::string held_;
};

thread_local OpenDayFile dayFile;

std::tm LocalTime(std::int64_t seconds) {
  const std::time_t when = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&when, &local);
  return local;
}

std::string DayFileName(unsigned year, unsigned month, unsigned day) {
  char name[32];
  std::snprintf(name, sizeof name, "%04u%02u%02u.log", year, month, day);
  return name;
}

bool ContainsIgnoringCase(std::string_view text, std::string_view part) {
  if (part.size() > text.size()) return false;
  for (std::size_t at = 0; at + part.size() <= text.size(); ++at)
    if (UTextEqualsIgnoringCase(UText(text.substr(at, part.size())), UText(part))) return true;
  return false;
}

bool IsDigits(std::string_view text) {
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return !text.empty();
}

// The date a day file's name carries, when it is one.
bool DayFileDate(std::string_view name, Date& date) {
  if (name.size() != 12 || !IsDigits(name.substr(0, 8))) return false;
  const unsigned year = static_cast<unsigned>(std::stoul(std::string(name.substr(0, 4))));
  const unsigned month = static_cast<unsigned>(std::stoul(std::string(name.substr(4, 2))));
  const unsigned day = static_cast<unsigned>(std::stoul(std::string(name.substr(6, 2))));
  if (!UTextEqualsIgnoringCase(UText(DayFileName(year, month, day)), UText(name))) return false;
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(month, IsLeapYear(year))) return false;
  date.year = static_cast<std::int32_t>(year);
  date.month = month;
  date.day = static_cast<std::uint8_t>(day);
  return true;
}

}  // namespace

namespace {

// "YYYY-MM-DD HH:MM:SS +hhmm" in local time.
std::string Stamp(const std::tm& local) {
  const long offset = local.tm_gmtoff;
  const long minutes = (offset < 0 ? -offset : offset) / 60;
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u %c%02ld%02ld",
                static_cast<unsigned>(local.tm_year + 1900), static_cast<unsigned>(local.tm_mon + 1),
                static_cast<unsigned>(local.tm_mday), static_cast<unsigned>(local.tm_hour),
                static_cast<unsigned>(local.tm_min), static_cast<unsigned>(local.tm_sec), offset < 0 ? '-' : '+',
                minutes / 60, minutes % 60);
  return stamp;
}

void AppendRequest(std::string& line, HTTPMethod method, UText url, const IPAddress& peer) {
  line += " -- ";
  line += IPAddress::Format(peer).Text().View();
  line += ' ';
  line += HTTPMethodName(method).View();
  line += ' ';
  line += RedactURL(url);
}

// A pump thread's stamp of the current second, and its day file, made again when the second,
// or the log folder, changes.
struct StampedSecond {
  std::int64_t second = -1;
  std::string stamp;
};

struct DayPath {
  std::int64_t second = -1;
  std::string folder;  // the log folder's text
  std::string path;
};

thread_local StampedSecond stampedSecond;
thread_local DayPath dayPath;

const std::string& StampOf(std::int64_t now) {
  StampedSecond& cached = stampedSecond;
  if (cached.second != now) {
    cached.stamp = Stamp(LocalTime(now));
    cached.second = now;
  }
  return cached.stamp;
}

const std::string& DayPathOf(const FileLocation& folder, std::int64_t now) {
  DayPath& cached = dayPath;
  if (cached.second == now && cached.folder == folder.Text()) return cached.path;
  const std::tm local = LocalTime(now);
  cached.path = FileLocation(folder, UText(DayFileName(static_cast<unsigned>(local.tm_year + 1900),
                                                       static_cast<unsigned>(local.tm_mon + 1),
                                                       static_cast<unsigned>(local.tm_mday))))
                    .NativePath();
  cached.folder = folder.Text();
  cached.second = now;
  return cached.path;
}

}  // namespace

std::string RequestLogLine(std::int64_t nowSeconds, HTTPMethod method, UText url, const IPAddress& peer) {
  std::string line = StampOf(nowSeconds);
  AppendRequest(line, method, url, peer);
  return line;
}

void LogRequest(const HTTPServerConfig& configuration, HTTPMethod method, UText url, const IPAddress& peer) {
  try {
    if (!configuration.requestLogFolder) return;
    const FileLocation& folder = *configuration.requestLogFolder;
    const std::int64_t clock = WallClockMicroseconds();
    const std::int64_t now = clock / 1000000;
    std::string line = RequestLogLine(now, method, url, peer);
    line += '\n';
    const std::string& path = DayPathOf(folder, now);
    int descriptor = dayFile.Current(path, clock);
    if (descriptor == -1) {
      dayFile.Close();
      // A folder that is gone is not made again.
      if (!ShowsFolder(folder)) return;
      // The folder is the one the server's configuration names; in it the day's file is the
      // server's own: never reached through a link, never a FIFO to wait on.
      descriptor = ActionPaths::OpenDescriptor(FileLocation::FromNativePath(path.c_str()), O_RDWR | O_CREAT | O_APPEND);
      if (descriptor == -1) return;
      dayFile.Hold(path, descriptor, clock);
    }
    CleanUpRequestLogs(configuration, folder);
    dayFile.Append(descriptor, line);
  } catch (...) {
    // The request is served whatever happens to its log line.
  }
}

void HoldRequestLogLines(bool hold) {
  dayFile.holding = hold;
  if (!hold) WriteHeldRequestLogLines();
}

void WriteHeldRequestLogLines() {
  try {
    dayFile.Flush();
  } catch (...) {
    // The lines are lost, the requests served.
  }
}

void ForgetRequestLogCleanUp() { lastCleanUp = 0; }

void CleanUpRequestLogs(const HTTPServerConfig& configuration, const FileLocation& folder) {
  try {
    const std::int64_t now = WallClockMicroseconds();
    std::int64_t last = lastCleanUp.load();
    if (now - last <= kDay || !lastCleanUp.compare_exchange_strong(last, now)) return;
    if (configuration.requestLogDays == 0) return;
    const std::tm local = LocalTime(now / 1000000);
    Date today;
    today.year = local.tm_year + 1900;
    today.month = static_cast<std::uint32_t>(local.tm_mon + 1);
    today.day = static_cast<std::uint8_t>(local.tm_mday);
    UnixPlatform::FileLoop loop;
    ActionPaths::StartListing(folder, loop, UText("*"));
    for (; loop.HasCurrent(); loop.Advance()) {
      const FileEntry& entry = loop.Current();
      if (!entry.status.ShowsRegularFile() || entry.status.IsSymbolicLink()) continue;
      Date date;
      // A name that is no day file is passed over, so it cannot stop every later pass.
      if (!DayFileDate(entry.location.Name().Key().View(), date)) continue;
      const std::int64_t age = today.DaysBetween(date);
      if (age > static_cast<std::int64_t>(configuration.requestLogDays) || today.Less(date)) {
        // Unsaid: a file that stays waits for the next day's pass.
        FileRetryLog quiet;
        ActionPaths::DeleteFile(entry.location, quiet);
      }
    }
  } catch (...) {
    // What is left waits for the next day's pass.
  }
}

bool IsSecretField(UText name) {
  static constexpr std::string_view kExact[] = {"SavedReportCode", "domainpass", "emailServerClientID",
                                                "emailServerClientSecret", "emailServerTenantID"};
  if (ContainsIgnoringCase(name.View(), "Password")) return true;
  for (std::string_view exact : kExact)
    if (UTextEqualsIgnoringCase(name, UText(exact))) return true;
  return false;
}

std::string DecodeFormComponent(UText text) {
  std::string blanks(text.View());
  for (char& c : blanks)
    if (c == '+') c = ' ';
  return UrlDecodeToString(UText(blanks));
}

namespace {

std::string RedactQueryFields(UText url) {
  const URLInfo info(url);
  if (!info.HasQuery()) return std::string(url.View());
  URLBuilder builder(info);
  URLQueryEncoder query;
  std::string_view rest = info.Query().View();
  for (;;) {
    const std::size_t end = rest.find_first_of("&;");
    const std::string_view pair = rest.substr(0, end);
    // An empty pair ("a=1&&b=2") carries nothing and is dropped.
    if (pair.empty()) {
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
      continue;
    }
    const std::size_t equals = pair.find('=');
    const std::string name = DecodeFormComponent(UText(pair.substr(0, equals)));
    const std::string value =
        equals == std::string_view::npos ? std::string() : DecodeFormComponent(UText(pair.substr(equals + 1)));
    query.AppendPair(query.EncodeFormValue(UText(name)).AsUText(),
                     IsSecretField(UText(name)) ? UText(kMask) : query.EncodeFormValue(UText(value)).AsUText());
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  builder.SetQuery(query.Text());
  return std::string(builder.Compose().AsUText().View());
}

}  // namespace

std::string RedactURL(UText url) {
  try {
    return RedactQueryFields(url);
  } catch (const std::exception&) {
    // A URL that cannot be taken apart (a bad port, say) keeps none of its query: its secret
    // fields cannot be told from the others.
    const std::string_view text = url.View();
    const std::size_t query = text.find('?');
    if (query == std::string_view::npos) return std::string(text);
    return std::string(text.substr(0, query + 1)) + kMask;
  }
}
