// "download", "download as", "download now", "download now as" and "prefetch". Most downloads
// were collected before the action ran and the command only confirms its line's item; "download
// now" fetches at once on a thread of its own while the action waits. Every target is one plain
// file name inside the action's "__Download" folder.
#include <atomic>
#include <thread>

#include "actions/action_shell_command.h"
#include "actions/downloads/download_item.h"
#include "data/url/url_info.h"
#include "data/url/url_operations.h"
#include "http/client/fetch_with_stop.h"
#include "http/client/header_handler.h"
#include "platform/files/file_error.h"
#include "platform/files/action_paths.h"
#include "platform/files/file_status.h"
#include "settings/debug_messages.h"
#include "sites/client_directories.h"

struct ActionShellCommand::ImmediateDownload {
  std::string commandText;
  std::string url;
  FileLocation target;
  HttpConnectionSettings settings;
  // Its request headers, the download rate among them, filled before the thread starts.
  HeaderHandler request{UText("Vantor TVKClient")};
  // Read with the settings on the main thread; used when the request verifies its server.
  DownloadTrustSettings outsideTrust;
  TransferStatus status;
  std::uint64_t bytes = 0;
  bool oldFileNotRemoved = false;
};

namespace {

bool IsOptionWord(UText word) {
  for (const char* option : {"save", "open", "now"})
    if (UTextEqualsIgnoringCase(word, UText(option))) return true;
  return false;
}

// The file name of a URL: its path's last component, else the end of the text after the last
// "/", "\" or ":" before its final character.
std::string NameFromUrl(const std::string& url) {
  try {
    return URLLastPathComponent(URLInfo(UText(url))).AsUText().ToStdString();
  } catch (const URLHasNoLastComponent&) {
    if (url.empty()) return url;
    const std::size_t cut = url.find_last_of("/\\:", url.size() >= 2 ? url.size() - 2 : 0);
    return cut == std::string::npos || url.size() < 2 ? url : url.substr(cut + 1);
  }
}

// One plain name inside the folder; IllegalFileName for anything else (a NUL included).
FileLocation TargetIn(const FileLocation& folder, const std::string& name) {
  if (name.find('\0') != std::string::npos) throw IllegalFileName();
  return FileLocation::ChildNamed(folder, UText(name));
}

bool IsFileUrl(const std::string& url) { return URLInfo(UText(url)).IsFileURL(); }

// The command's own item: the one the pre-pass collected for this line, when the line lay in a
// taken branch then. Another line's item of the same URL does not stand in for it: its file
// lies under that line's name, and it was fetched for that line's branch.
bool ItemCollected(const DownloadList* downloads, std::uint16_t line) {
  if (!downloads || line == 0) return false;
  for (std::uint32_t i = 0; i < downloads->Count(); ++i) {
    const DownloadItem& item = downloads->At(i);
    if (item.line == line && item.active) return true;
  }
  return false;
}

void Checkpoint(int number) {
  EmitDebugMessage(UText("checkpoint " + std::to_string(number) + " (DownloadCommandCleanup)"));
}

// The transfer of "download now"; the main thread reads the record only after it ended.
void TransferNow(ActionShellCommand::ImmediateDownload& download, ActionCommandContext& context) {
  try {
    try {
      ActionPaths::ForceNonexistence(download.target, DefaultFileRetryLog());
    } catch (const std::exception&) {
      download.oldFileNotRemoved = true;
      return;
    }
    HeaderHandler& handler = download.request;
    HttpClientSession session(UText(download.url));
    FetchArguments arguments;
    arguments.responseFile = &download.target;
    arguments.handler = &handler;
    arguments.settings = &download.settings;
    arguments.outsideTrust = &download.outsideTrust;
    download.status = HttpFetchWithStop(session, arguments, [&context](int) -> std::uint8_t {
      return context.DownloadStopRequested() ? 1 : 0;
    });
    if (!download.status.IsSuccess()) return;
    FileStatus status;
    const int error = FileStatus::LStat(status, download.target);
    if (status.kind == FileStatus::Absent) throw FileItemError(download.target, error);
    download.bytes = static_cast<std::uint64_t>(status.target.st_size);
    if (handler.contentLength != 0 && handler.contentLength != download.bytes)
      download.status = TransferStatus(TransferStatus::ContentLengthError, download.target);
  } catch (...) {
    download.status = TransferStatus(TransferStatus::UserInterrupted, UText());
  }
}

class DownloadNowPending : public PendingCommand {
 public:
  DownloadNowPending(std::unique_ptr<ActionShellCommand::ImmediateDownload> download, ActionCommandContext& context)
      : download_(std::move(download)) {
    thread_ = std::thread([this, &context] {
      TransferNow(*download_, context);
      finished_.store(true);
    });
  }
  ~DownloadNowPending() override {
    if (thread_.joinable()) thread_.join();
  }
  bool IsFinished() const override { return finished_.load(); }
  bool Finish(ActionShellCommand& command) override {
    if (thread_.joinable()) thread_.join();
    return command.DownloadCommandCleanup(*download_);
  }

 private:
  std::unique_ptr<ActionShellCommand::ImmediateDownload> download_;
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

}  // namespace

bool ActionShellCommand::Prefetch() {
  const UText text = ArgumentText();
  const UText name = ActionTokenCursor::First(TokenCursor(), text, false);
  const UText hash = ActionTokenCursor::Next(TokenCursor(), false);
  const UText size = ActionTokenCursor::Next(TokenCursor(), false);
  const UText url = ActionTokenCursor::Next(TokenCursor(), false);
  if (name.IsEmpty() || hash.IsEmpty() || size.IsEmpty() || url.IsEmpty()) {
    ReportFailure(UText("Missing <name> <hashalgorithm>:<value> size:<value> <url> for prefetch"), text);
    return false;
  }
  const std::string urlText = url.ToStdString();
  if (!ItemCollected(downloads_, LineNumber())) {
    ReportFailure(UText("File was not marked for prefetch in download pre-pass '" + urlText + "'"), text);
    return false;
  }
  if (IsFileUrl(urlText)) {
    ReportFailure(UText("Can't download local file '" + urlText + "'"), text);
    return false;
  }
  LogSucceededWithInfo(UText("Prefetch download manager collected file"), text);
  return true;
}

bool ActionShellCommand::Download(std::unique_ptr<PendingCommand>& pending, int mode) {
  const UText text = ArgumentText();
  bool now = mode == 2;
  std::string name;
  UText rest;
  UText word = ActionTokenCursor::First(TokenCursor(), text, false);
  if (mode == 0) {
    // Option words first; the URL is what follows them.
    while (!word.IsEmpty() && IsOptionWord(word)) {
      if (UTextEqualsIgnoringCase(word, UText("now"))) now = true;
      rest = UText(word.end, text.end);
      word = ActionTokenCursor::Next(TokenCursor(), false);
    }
    if (rest.IsEmpty()) rest = text;
  } else {
    name = word.ToStdString();
    if (name.empty()) {
      ReportFailure(UText("No name for download"), text);
      return false;
    }
    const UText next = ActionTokenCursor::Next(TokenCursor(), false);
    rest = next.IsEmpty() ? UText() : UText(next.begin, text.end);
  }
  // The first word of the rest is the URL ("download now" after substitution).
  std::string url;
  if (now) {
    AutoUString<UTF8> substituted;
    if (!SubstituteText(rest, substituted)) {
      ReportSubstitutionFailure(text);
      return false;
    }
    url = ActionTokenCursor::First(TokenCursor(), substituted.AsUText(), false).ToStdString();
  } else {
    url = ActionTokenCursor::First(TokenCursor(), rest, false).ToStdString();
  }
  if (url.empty()) {
    ReportFailure(UText("No URL to download"), text);
    return false;
  }
  if (!now && !ItemCollected(downloads_, LineNumber())) {
    ReportFailure(UText("File was not marked for prefetch in download pre-pass '" + url + "'"), text);
    return false;
  }
  if (name.empty()) name = NameFromUrl(url);
  if (IsFileUrl(url)) {
    ReportFailure(UText("Can't download local file '" + name + "'"), text);
    return false;
  }
  const std::string noPlace = "Can't download '" + url + "'. Can't find a place to put it.";
  FileLocation target;
  try {
    target = TargetIn(ClientDirectories::PathInDownloadsDir(WorkingFolder()), name);
  } catch (const IllegalFileName&) {
    ReportFailure(UText(now ? "download now can't make a proper filename from '" + url +
                                  "'', use 'download now as' instead"
                            : noPlace),
                  text);
    return false;
  }
  if (!now) {
    FileStatus status;
    if (FileStatus::LStat(status, target) != 0 || !status.ShowsRegularFile()) {
      ReportFailure(UText(noPlace), text);
      return false;
    }
    LogSucceededWithInfo(UText("Using download manager collected file"), text);
    return true;
  }
  try {
    ActionPaths::CreateDirectoryRecursive(target.Parent());
  } catch (const FileIOError&) {
    ReportFailure(UText(noPlace), text);
    return false;
  }
  auto download = std::make_unique<ImmediateDownload>();
  download->commandText = text.ToStdString();
  download->url = url;
  download->target = target;
  context_->ConfigureDownloadConnection(UText(download->url), download->settings, download->request,
                                        download->outsideTrust);
  try {
    pending = std::make_unique<DownloadNowPending>(std::move(download), *context_);
  } catch (const std::system_error&) {
    ReportFailure(UText("Thread creation failed"), text);
    return false;
  }
  LogStarted(text);
  return true;
}

bool ActionShellCommand::DownloadCommandCleanup(ImmediateDownload& download) {
  const UText text(download.commandText);
  Checkpoint(2);
  if (download.oldFileNotRemoved) {
    ReportFailure(UText("Can't remove local file '" + download.target.DisplayText() + "'"), text);
    return false;
  }
  Checkpoint(3);
  const TransferStatus status = download.status;
  Checkpoint(4);
  const std::string statusText = status.FormatError().AsUText().ToStdString();
  EmitDebugMessage(UText("DownloadCommandCleanup: " + statusText + " bytes: " + std::to_string(download.bytes)));
  if (status.IsSuccess()) {
    context_->EmitDownloadMessage(true, UText(statusText), UText(download.url));
    Checkpoint(7);
    LogSucceeded(text);
    return true;
  }
  context_->EmitDownloadMessage(false, UText(statusText), UText(download.url));
  try {
    FileRetryLog quiet;
    ActionPaths::ForceNonexistence(download.target, quiet);
  } catch (const std::exception&) {
    Checkpoint(8);
  }
  if (status.code == TransferStatus::UserInterrupted) {
    Checkpoint(9);
    ReportFailure(UText("Canceled"), text);
  } else {
    Checkpoint(10);
    ReportFailure(UText("Can't download file '" + statusText + "'"), text);
  }
  Checkpoint(11);
  return false;
}
