#include "http/server/document_root_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/numerals/numerals.h"
#include "data/url/url_encoding.h"
#include "data/url/url_info.h"
#include "http/server/http_request_reading.h"
#include "http/server/http_server.h"
#include "platform/exceptions/describe_exception.h"
#include "platform/files/action_paths.h"
#include "platform/files/file_error.h"
#include "platform/files/file_status.h"
#include "platform/files/raise_file_error.h"
#include "platform/files/stored_door.h"
#include "platform/local_text.h"
#include "relevance/datetime/date_time.h"
#include "settings/stopwatch.h"
#include "text/strings/text_range_utilities.h"
#include "text/strings/utf8_validity.h"

namespace {

void Answer(HTTPServer& server, const std::shared_ptr<HTTPRequestParameters>& request, std::int32_t status) {
  server.Writers().Respond(request, ErrorPage(status));
}

std::uint64_t RangePosition(UText text) {
  std::uint64_t value = 0;
  ThrowNumeralResult(ParseDecimal64(TrimWhitespace(text), value));
  return value;
}

// One decoded path component added to `location` and `names`; false when it must be answered
// 400.
bool AppendComponent(FileLocation& location, std::vector<std::string>& names, UText component) {
  std::string name = UrlDecodeToString(component);
  if (name == ".." || name.find('\\') != std::string::npos || name.find('/') != std::string::npos) return false;
  if (name.empty() || name == ".") return true;
  // Names that are not UTF-8 cannot be the file names this server writes.
  if (!IsValidUTF8(UText(name))) throw IllegalFileName();
  location = FileLocation::ChildNamed(location, UText(name));
  names.push_back(std::move(name));
  return true;
}

// A descriptor closed with its owner, or one borrowed from the held root folder.
class Descriptor {
 public:
  explicit Descriptor(int descriptor = -1) : descriptor_(descriptor) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { Reset(-1); }
  void Reset(int descriptor) {
    if (descriptor_ != -1 && owned_) CloseRetryingEintr(descriptor_);
    descriptor_ = descriptor;
    owned_ = true;
  }
  void Borrow(int descriptor) {
    Reset(descriptor);
    owned_ = false;
  }
  int Get() const { return descriptor_; }
  int Release() { return std::exchange(descriptor_, -1); }

 private:
  int descriptor_;
  bool owned_ = true;
};

// The document root: a stored folder (the peer cache, a download area) through its row, which
// follows a link only where the row does; one a server's configuration names as it is named.
int OpenRootFolder(const FileLocation& root) {
  if (const StoredEntry* row = StoredDoor::RowNaming(root)) return StoredDoor::OpenFolderDescriptor(row->row, root);
  return ActionPaths::OpenFolderDescriptor(root);
}

// The root folder a pump thread serves from stays open between its requests: opening it by its
// path for every request cost two of a small file's ten system calls. It is opened again when
// another root is asked for, and when the path no longer names the folder held (looked at once
// a second: a root moved or replaced is seen within that).
class HeldRootFolder {
 public:
  ~HeldRootFolder() { Close(); }
  // A descriptor of the folder `root` names, owned by the holder; -1 when it cannot be opened.
  int Get(const FileLocation& root, std::int64_t now) {
    const std::string path = root.NativePath();
    if (descriptor_ != -1 && path == path_ && now >= checkedAt_ && now - checkedAt_ < kRecheckMicroseconds)
      return descriptor_;
    if (descriptor_ != -1 && path == path_) {
      struct stat64 named, held;
      if (::stat64(path.c_str(), &named) == 0 && ::fstat64(descriptor_, &held) == 0 && named.st_dev == held.st_dev &&
          named.st_ino == held.st_ino) {
        checkedAt_ = now;
        return descriptor_;
      }
    }
    Close();
    descriptor_ = OpenRootFolder(root);
    if (descriptor_ != -1) {
      path_ = path;
      checkedAt_ = now;
    }
    return descriptor_;
  }

 private:
  static constexpr std::int64_t kRecheckMicroseconds = 1000000;
  void Close() {
    if (descriptor_ != -1) CloseRetryingEintr(descriptor_);
    descriptor_ = -1;
    path_.clear();
  }
  std::string path_;
  int descriptor_ = -1;
  std::int64_t checkedAt_ = 0;
};

thread_local HeldRootFolder heldRoot;

// An open descriptor of a served file, closed once neither the recent files nor a response
// reading it hold it.
struct SharedDescriptor {
  explicit SharedDescriptor(int fd) : descriptor(fd) {}
  SharedDescriptor(const SharedDescriptor&) = delete;
  SharedDescriptor& operator=(const SharedDescriptor&) = delete;
  ~SharedDescriptor() { CloseRetryingEintr(descriptor); }
  const int descriptor;
};

// A response's reading path on a shared descriptor, which it leaves open.
class SharedReadingPath final : public UnixPlatform::FileReadingPath {
 public:
  SharedReadingPath(std::shared_ptr<const SharedDescriptor> held, const FileLocation& where) : held_(std::move(held)) {
    location = where;
    descriptor = held_->descriptor;
  }
  ~SharedReadingPath() override { descriptor = -1; }

 private:
  std::shared_ptr<const SharedDescriptor> held_;
};

// The files a pump thread served lately stay open: each request still looks its file up by
// name, without following links, and where the name leads to the file held for it, its status
// unchanged since it was opened (its change time, mode and owners), that descriptor serves it.
// Opening, checking and closing the file were three of a small file's seven system calls. A
// name that leads elsewhere now, or nowhere, lets its file go; so does a second without a
// request for it, at the latest on the pump's next pass, so that a removed file's space is
// not kept.
class RecentFiles {
 public:
  std::shared_ptr<const SharedDescriptor> Find(const std::string& name, const struct stat64& status,
                                               std::int64_t now) {
    for (auto it = held_.begin(); it != held_.end(); ++it) {
      if (it->name != name) continue;
      if (!SameUnchanged(it->status, status)) {
        held_.erase(it);
        return nullptr;
      }
      it->usedAt = now;
      return it->file;
    }
    return nullptr;
  }
  void Keep(std::string name, std::shared_ptr<const SharedDescriptor> file, const struct stat64& status,
            std::int64_t now) {
    CloseIdle(now);
    Forget(name);
    if (held_.size() >= kMostHeld) {
      auto oldest = held_.begin();
      for (auto it = held_.begin(); it != held_.end(); ++it)
        if (it->usedAt < oldest->usedAt) oldest = it;
      held_.erase(oldest);
    }
    held_.push_back(Held{std::move(name), status, std::move(file), now});
  }
  void Forget(const std::string& name) {
    std::erase_if(held_, [&](const Held& held) { return held.name == name; });
  }
  bool Empty() const { return held_.empty(); }
  void CloseIdle(std::int64_t now) {
    std::erase_if(held_, [&](const Held& held) { return now < held.usedAt || now - held.usedAt >= kIdleMicroseconds; });
  }

 private:
  static constexpr std::size_t kMostHeld = 16;
  static constexpr std::int64_t kIdleMicroseconds = 1000000;
  struct Held {
    std::string name;  // the path it was served for
    struct stat64 status;
    std::shared_ptr<const SharedDescriptor> file;
    std::int64_t usedAt;
  };
  static bool SameUnchanged(const struct stat64& a, const struct stat64& b) {
    return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_mode == b.st_mode && a.st_uid == b.st_uid &&
           a.st_gid == b.st_gid;
  }
  std::vector<Held> held_;
};

thread_local RecentFiles recentFiles;

// The folder that holds the last of `names`, opened by a walk from `root` that follows no
// symbolic link among the names: a link on the way counts as a missing folder (-1).
void OpenParentFolder(const FileLocation& root, const std::vector<std::string>& names, Descriptor& folder) {
  folder.Borrow(heldRoot.Get(root, Stopwatch::MonotonicMicroseconds()));
  for (std::size_t i = 0; folder.Get() != -1 && i + 1 < names.size(); ++i)
    folder.Reset(StoredDoor::OpenBelow(folder.Get(), LocalText::UTF8ToLocal8Bit(UText(names[i])).c_str(), O_DIRECTORY));
}

// The status the answer is decided by; a file outside the walk's reach has none.
struct FoundFile {
  Descriptor folder;
  std::string name;
  struct stat64 status {};
};

bool FindRegularFile(const FileLocation& root, const std::vector<std::string>& names, FoundFile& found) {
  if (names.empty()) return false;
  OpenParentFolder(root, names, found.folder);
  if (found.folder.Get() == -1) return false;
  found.name = LocalText::UTF8ToLocal8Bit(UText(names.back()));
  return ::fstatat64(found.folder.Get(), found.name.c_str(), &found.status, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(found.status.st_mode);
}

// Opens what FindRegularFile found, refusing a file put in its place since: the open follows
// no link and the file must still be the one looked at. A file the thread holds open already,
// unchanged, is not opened again. Returns the open file's size.
std::uint64_t OpenFoundFile(const FoundFile& found, const FileLocation& location,
                            std::unique_ptr<UnixPlatform::FileReadingPath>& opened) {
  const std::int64_t now = Stopwatch::MonotonicMicroseconds();
  const std::string& name = location.IsBinary() ? location.Binary() : location.Text();
  if (auto held = recentFiles.Find(name, found.status, now)) {
    opened = std::make_unique<SharedReadingPath>(std::move(held), location);
    return static_cast<std::uint64_t>(found.status.st_size);
  }
  Descriptor file(StoredDoor::OpenBelow(found.folder.Get(), found.name.c_str()));
  // Something of another kind put in its place since it was looked at.
  if (file.Get() == -1 && errno == EINVAL) throw FileIOError(location, ESTALE);
  if (file.Get() == -1) RaiseReadingError(location, errno);
  struct stat64 status;
  if (::fstat64(file.Get(), &status) != 0) RaiseReadingError(location, errno);
  if (!S_ISREG(status.st_mode) || status.st_dev != found.status.st_dev || status.st_ino != found.status.st_ino)
    throw FileIOError(location, ESTALE);
  auto shared = std::make_shared<const SharedDescriptor>(file.Get());
  file.Release();
  opened = std::make_unique<SharedReadingPath>(shared, location);
  recentFiles.Keep(name, std::move(shared), status, now);
  return static_cast<std::uint64_t>(status.st_size);
}

// Every file goes out with its type: the table's for its extension, or a download of bytes.
void AddContentTypeHeaders(HTTPHeaderTable& headers, UText type) {
  if (!type.IsEmpty()) {
    headers.Add("Content-Type", type);
    return;
  }
  headers.Add("Content-Type", "application/octet-stream");
  headers.Add("Content-Transfer-Encoding", "Binary");
  headers.Add("Content-Disposition", "attachment");
}

// The answer to a range the server does not serve, with the size the client may ask within.
HTTPResponse RangeNotSatisfiable(std::uint64_t size) {
  HTTPResponse response = ErrorPage(416);
  response.AddHeader(UText("Content-Range"), UText("bytes */" + std::to_string(size)));
  return response;
}

void RespondWithFileBelow(HTTPServer& server, const std::shared_ptr<HTTPRequestParameters>& request,
                          const FileLocation& root, const std::vector<std::string>& names,
                          const FileLocation& file, bool report);

}  // namespace

void CloseIdleServedFiles() {
  if (!recentFiles.Empty()) recentFiles.CloseIdle(Stopwatch::MonotonicMicroseconds());
}

AsyncCountingHTTPFileReader::~AsyncCountingHTTPFileReader() {
  std::lock_guard<std::mutex> hold(count_.lock);
  --count_.count;
}

ByteRange ParseByteRange(UText value) {
  ByteRange range;
  constexpr std::string_view kPrefix = "bytes=";
  const std::string_view text = value.View();
  if (!text.starts_with(kPrefix) || text.size() == kPrefix.size()) return range;
  const std::size_t dash = text.find('-', kPrefix.size());
  if (dash == std::string_view::npos) return range;
  // Several ranges would need a multipart answer, which this server does not give.
  if (text.find(',', kPrefix.size()) != std::string_view::npos) throw InvalidRange();
  const UText before = TrimWhitespace(UText(text.substr(kPrefix.size(), dash - kPrefix.size())));
  const UText after = TrimWhitespace(UText(text.substr(dash + 1)));
  if (before.IsEmpty()) {
    range.suffix = RangePosition(after);
    if (range.suffix == 0) throw InvalidRange();
    return range;
  }
  range.first = RangePosition(before);
  if (!after.IsEmpty()) range.last = RangePosition(after);
  if (range.first > range.last) throw InvalidRange();
  return range;
}

std::optional<ByteRange> RangeWithin(const ByteRange& range, std::uint64_t size) {
  // An empty file is sent whole whatever the range.
  if (size == 0) return ByteRange{};
  ByteRange within = range;
  if (range.suffix) {
    within.first = size - std::min(range.suffix, size);
    within.last = size - 1;
    within.suffix = 0;
  }
  // A range that starts past the end: the client already has the whole file, or a longer one.
  if (within.first >= size) return std::nullopt;
  return within;
}

void GenericFileRequest(HTTPServer& server, const std::shared_ptr<HTTPRequestParameters>& request) {
  Stopwatch stopwatch;
  stopwatch.Start();
  if (!server.Configuration().serveFiles) {
    Answer(server, request, 501);
  } else if (request->method == HTTPMethod::Get) {
    const URLInfo url(UText(request->url));
    ServeDocumentRootFile(server, request, url.HasPath() ? url.Path() : UText());
  } else {
    Answer(server, request, 405);
  }
  request->processingTime = stopwatch.Elapsed();
}

void ServeDocumentRootFile(HTTPServer& server, const std::shared_ptr<HTTPRequestParameters>& request,
                           UText urlPath) {
  const FileLocation& root = server.Configuration().documentRoot;
  // No folder to serve (an agent without its peer cache): a path must never resolve from the
  // working folder.
  if (root.IsEmpty()) {
    Answer(server, request, 404);
    return;
  }
  std::vector<std::string> names;
  FileLocation location = root;
  try {
    std::string_view rest = urlPath.View();
    for (;;) {
      const std::size_t slash = rest.find('/');
      if (!AppendComponent(location, names, UText(rest.substr(0, slash)))) {
        Answer(server, request, 400);
        return;
      }
      if (slash == std::string_view::npos) break;
      rest.remove_prefix(slash + 1);
    }
  } catch (const IllegalFileName&) {
    Answer(server, request, 404);
    return;
  } catch (...) {
    Answer(server, request, 400);
    return;
  }
  RespondWithFileBelow(server, request, root, names, location, false);
}

void RespondWithFile(HTTPServer& server, const std::shared_ptr<HTTPRequestParameters>& request,
                     const FileLocation& file, bool report) {
  std::vector<std::string> names;
  if (!file.IsRoot() && !file.IsEmpty()) names.emplace_back(file.Name().Key().View());
  RespondWithFileBelow(server, request, file.Parent(), names, file, report);
}

namespace {

// A symbolic link is not served, wherever it points, nor is a file reached through one.
void RespondWithFileBelow(HTTPServer& server, const std::shared_ptr<HTTPRequestParameters>& request,
                          const FileLocation& root, const std::vector<std::string>& names,
                          const FileLocation& file, bool report) {
  const HTTPServerConfig& config = server.Configuration();
  FoundFile found;
  if (!FindRegularFile(root, names, found)) {
    if (!recentFiles.Empty()) recentFiles.Forget(file.IsBinary() ? file.Binary() : file.Text());
    Answer(server, request, 404);
    return;
  }
  std::unique_ptr<UnixPlatform::FileReadingPath> opened;
  std::uint64_t openedSize = 0;
  try {
    openedSize = OpenFoundFile(found, file, opened);
  } catch (const FileNotFoundError&) {
    Answer(server, request, 404);
    return;
  } catch (const DirectoryNotFoundError&) {
    Answer(server, request, 404);
    return;
  } catch (const FilePermissionError&) {
    Answer(server, request, 403);
    return;
  } catch (...) {
    server.Logger().LogMessage(UText("Error opening " + file.DisplayText() + ": " + DescribeCurrentException()));
    Answer(server, request, 500);
    return;
  }

  const ThrottleRequest throttle = ParseThrottleHeaders(request->headers, request->peer);
  const auto size = static_cast<std::uint64_t>(found.status.st_size);
  std::optional<ByteRange> range;
  try {
    range = RangeWithin(ParseByteRange(request->headers.FirstValue("Range")), size);
  } catch (const InvalidRange&) {
  } catch (const NotANumeral&) {
  } catch (const NumeralTooLarge&) {
  }
  if (!range) {
    server.Writers().Respond(request, RangeNotSatisfiable(size));
    return;
  }
  const std::int64_t now = WallClockMicroseconds();
  FileStatus status;
  status.target = found.status;
  const std::int64_t modified = std::min(status.ModificationTime(), now);
  std::string prelude;
  WritePrelude(prelude, config, throttle, now / 1000000);
  HTTPHeaderTable headers;
  AddSecurityHeaders(headers, config);
  // A name that is no text has no extension the table could know.
  AddContentTypeHeaders(headers, file.IsBinary() ? UText() : server.ContentTypes().Lookup(file));

  std::unique_ptr<AsyncDataReader> reader;
  if (config.maxFileResponses != 0) {
    FileResponseCount& count = server.FileResponses();
    std::unique_lock<std::mutex> hold(count.lock);
    if (count.count >= config.maxFileResponses) {
      hold.unlock();
      Answer(server, request, 503);
      return;
    }
    ++count.count;
    hold.unlock();
    try {
      reader = std::make_unique<AsyncCountingHTTPFileReader>(count, std::move(opened), range->first, range->last,
                                                             modified, headers, UText(prelude), openedSize);
    } catch (...) {
      std::lock_guard<std::mutex> again(count.lock);
      --count.count;
      throw;
    }
  } else {
    reader = std::make_unique<AsyncHTTPFileReader>(std::move(opened), range->first, range->last, modified, headers,
                                                   UText(prelude), openedSize);
  }
  ResponseWriters& writers = server.Writers();
  writers.Add(std::make_unique<WritingHTTPConnection>(request, std::move(reader), config, throttle, server.Logger(),
                                                      writers.Clock()));
  if (report) writers.Notices().FileServed({file, request->url, IPAddress::Format(request->peer).ToStdString()});
}

}  // namespace
