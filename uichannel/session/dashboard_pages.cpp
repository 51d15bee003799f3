/*
 * Turns dashboard pages into html by running them through a chain of receivers: plain bytes go to
 * the output text, and each relevance instruction goes to an evaluator that appends its answers to
 * the same text. The public functions differ in where the page comes from (memory, a file, a
 * client's link) and where the result goes (returned, written to the cache, posted to a client).
 * The chain runs on the main thread and shares the advice list with the background evaluation,
 * whose position it saves first. The time limit belongs to the agent, so whoever sets it must
 * clear it on success and on failure.
 */
#include "uichannel/session/dashboard_pages.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <sstream>

#include "actions/dashboard_hooks.h"
#include "agent/context/vantor_context.h"
#include "agent/core/client_log.h"
#include "agent/core/control_manager.h"
#include "data/url/url_encoding.h"
#include "platform/files/file_error.h"
#include "platform/files/storage_locations.h"
#include "platform/files/stored_door.h"
#include "platform/threads/main_thread.h"
#include "query/guard_relevance_strings.h"
#include "settings/client_option_table.h"
#include "sites/content/advice_list.h"
#include "uichannel/messages/ui_message_queue.h"
#include "xml/mime/relevance_strings.h"
#include "xml/processing_instruction_receiver.h"

namespace {

// The option's value is in seconds; DashboardEvaluationLimit turns it into microseconds.
constexpr std::uint32_t kDashboardEvalSecondsOption = 24;
// The length of "cid:load?page=", the text PageNameFromHref compares; the two must change
// together.
constexpr std::size_t kLinkPrefixLength = 14;

// Runs before each expression and is also handed to WriteRelevanceIntoPage. StopRequestReceived
// has no base class, so a handler for std::exception lets it through.
void CheckStop() {
  if (ControlManager::Instance().IsStoppingByteSet()) throw StopRequestReceived();
}

// The output of the chain: the page text as it passes, with the answers in the instructions'
// places.
class PageText final : public DataReceiver {
 public:
  explicit PageText(std::string& page) : page_(page) {}
  void Receive(UText bytes) override { page_.append(bytes.begin, bytes.Length()); }

 private:
  std::string& page_;
};

// Collects one instruction's expression; at its end writes the expression's html answers, or
// its failure (escaped) between "&lt;" and "&gt;", to the page.
class PageAvailableProcessingInstructionEvaluator final : public DataReceiver {
 public:
  PageAvailableProcessingInstructionEvaluator(RelevanceStringContext* context, std::string& page)
      : context_(context), page_(page) {}
  void Begin() override { expression_.clear(); }
  void Receive(UText bytes) override { expression_.append(bytes.begin, bytes.Length()); }
  void End() override {
    CheckStop();
    // Without an agent the page still passes; each instruction then shows this text in its place.
    if (context_ == nullptr) {
      page_ += "&lt;No evaluation context&gt;";
      return;
    }
    WriteRelevanceIntoPage(*context_, UText(expression_), page_, CheckStop);
  }

 private:
  RelevanceStringContext* context_;
  std::string& page_;
  std::string expression_;
};

// The advice list's evaluation position, put back however the page evaluation ends: the
// background evaluation goes on where it was.
class SavedEvaluationPosition {
 public:
  SavedEvaluationPosition() : list_(AdviceList::Existing()) {
    if (list_ != nullptr) list_->SaveEvaluationPosition(saved_, nullptr, EvaluationPosition{}.index, EvaluationPosition{}.flag);
  }
  ~SavedEvaluationPosition() {
    if (list_ != nullptr) list_->RestoreEvaluationPosition(saved_);
  }
  SavedEvaluationPosition(const SavedEvaluationPosition&) = delete;
  SavedEvaluationPosition& operator=(const SavedEvaluationPosition&) = delete;

 private:
  AdviceList* list_;
  EvaluationPosition saved_;
};

template <class Feed>
std::string Preprocess(Feed feed) {
  AssertMainThread();
  // Declared first so that it is destroyed last: the position goes back after the evaluation
  // context is gone.
  const SavedEvaluationPosition position;
  VantorContext* agent = TheVantorContext();
  std::unique_ptr<GuardRelevanceStringContext> context;
  if (agent != nullptr) context = std::make_unique<GuardRelevanceStringContext>(agent->Inspector());
  std::string page;
  page.reserve(256);
  // Output and evaluator append to the same string, which keeps each answer between the text
  // before and the text after its instruction.
  PageText output(page);
  PageAvailableProcessingInstructionEvaluator evaluator(context.get(), page);
  ProcessingInstructionReceiver receiver;
  receiver.SetTarget(output);
  receiver.Insert(UText("Relevance"), evaluator);
  receiver.Insert(UText("relevance"), evaluator);
  receiver.Begin();
  feed(receiver);
  receiver.End();
  return page;
}

bool IsPageNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' ||
         c == '.' || c == '_';
}

// Looser than IsPageNameByte: it refuses a separator and the two dot names, which would lead out
// of the folder the name is joined to.
bool IsPlainFileName(const std::string& name) {
  return name.find('/') == std::string::npos && name != "." && name != "..";
}

}  // namespace

std::string PreprocessDashboardText(UText page) {
  return Preprocess([page](DataReceiver& receiver) { receiver.Receive(page); });
}

std::string PreprocessDashboardRelevanceText(UText page) {
  // The limit is cleared on both ways out, or it would stay set for evaluations that have nothing
  // to do with the page.
  SetEvaluationTimeLimit(DashboardEvaluationLimit());
  try {
    std::string result = PreprocessDashboardText(page);
    ClearEvaluationTimeLimit();
    return result;
  } catch (...) {
    ClearEvaluationTimeLimit();
    throw;
  }
}

std::string PreprocessDashboardFile(const FileLocation& source) {
  // A stored page through its row; never a FIFO or a device in its place.
  UnixPlatform::FileReadingPath path;
  // A FileIOError and a source that is not found end alike, as the one failure thrown below.
  bool opened = false;
  try {
    opened = StoredDoor::OpenStoredForReading(source, path) == StoredFound::Opened;
  } catch (const FileIOError&) {
  }
  if (!opened) throw std::ios_base::failure("cannot open " + source.NativePath());
  return Preprocess([&path](DataReceiver& receiver) {
    char chunk[8192];
    // An instruction may lie across two chunks; the evaluator collects its pieces until the end.
    // An interrupted read is tried again, and zero bytes end the page.
    for (ssize_t got; (got = ::read(path.descriptor, chunk, sizeof chunk)) != 0;) {
      if (got < 0) {
        if (errno == EINTR) continue;
        throw std::ios_base::failure("cannot read the page");
      }
      receiver.Receive(UText(chunk, static_cast<std::size_t>(got)));
    }
  });
}

void PreprocessDashboardToFile(const FileLocation& source, const FileLocation& destination) {
  // The page is the cache's own: written and removed through the cache's row.
  const auto drop = [&destination] { StoredDoor::Remove(StoredRow::UICacheFolder, destination); };
  try {
    // The old page goes first, so a missing source cannot leave an earlier result behind. The new
    // one is written after the whole evaluation has succeeded.
    drop();
    struct stat status;
    if (::lstat(source.NativePath().c_str(), &status) != 0) return;
    const std::string page = PreprocessDashboardFile(source);
    StoredDoor::Replace(StoredRow::UICacheFolder, destination, UText(page));
  } catch (...) {
    LogMessage(UText("Relevance Preprocessing failed for the following Client Dashboard: " + source.NativePath()));
    drop();
  }
}

std::string PageNameFromHref(UText href) {
  // The link is decoded before it is tested, so "a%2Fb" is seen as "a/b" and is not plain. The
  // fallback at the end returns the link undecoded.
  const AutoUString<UTF8> decoded = UrlDecodeBytes(href);
  const std::string text = decoded.AsUText().ToStdString();
  // Strictly longer than the prefix, so the rest has at least one byte and front() is valid.
  if (text.size() > kLinkPrefixLength &&
      UTextEqualsIgnoringCase(UText(text.substr(0, kLinkPrefixLength)), UText("cid:load?page="))) {
    const std::string rest = text.substr(kLinkPrefixLength);
    bool plain = rest.front() != '.';
    for (const char c : rest) plain = plain && IsPageNameByte(c);
    if (plain) return rest;
  }
  return href.ToStdString();
}

bool IsCustomTabName(UText tab) {
  for (const char* builtIn : {"Offers", "Progress", "Dashboard", "Technician"}) {
    // Compared byte for byte: "dashboard" counts as a custom tab.
    if (tab.View() == builtIn) return false;
  }
  return true;
}

void AnswerPageRequest(UText href, UText tabId, std::uint32_t clientId) {
  std::string name;
  try {
    name = PageNameFromHref(href);
  } catch (const std::exception&) {
    return;
  }
  if (name.empty()) return;
  const bool custom = IsCustomTabName(tabId);
  // A custom tab's name becomes a folder below the cache, so it must pass the same test as the
  // page name. The built-in tabs read the cache folder itself.
  if (!IsPlainFileName(name) || (custom && !IsPlainFileName(tabId.ToStdString()))) return;
  SetEvaluationTimeLimit(DashboardEvaluationLimit());
  try {
    FileLocation folder = StorageLocations::UICacheFolder();
    if (custom) folder = FileLocation::ChildNamed(folder, tabId);
    auto page = std::make_unique<UIPageAvailableData>();
    page->html = UText(PreprocessDashboardFile(FileLocation::ChildNamed(folder, UText(name))));
    page->tabId = tabId;
    page->clientId = clientId;
    UIDataHolder message = std::move(page);
    PostUIMessage(message);
  } catch (...) {
    // The caller gets the failure, for instance of a missing page, and nothing has been posted.
    ClearEvaluationTimeLimit();
    throw;
  }
  ClearEvaluationTimeLimit();
}

std::int64_t DashboardEvaluationLimit() {
  // Widened before multiplying: 5000 seconds are 5,000,000,000 microseconds, more than 32 bits
  // hold.
  return static_cast<std::int64_t>(GetUIntClientOption(kDashboardEvalSecondsOption)) * 1'000'000;
}

void SetEvaluationTimeLimit(std::int64_t microseconds) {
  VantorContext* agent = TheVantorContext();
  if (agent == nullptr) return;
  try {
    EvaluationTimer::Start(agent->TimingPort(), microseconds);
  } catch (...) {
    // The page is evaluated without a limit.
  }
}

// Uses the same path with zero. A failing Start is swallowed there, so clearing inside a catch
// block does not replace the exception being handled.
void ClearEvaluationTimeLimit() { SetEvaluationTimeLimit(0); }

void InstallDashboardHooks() {
  DashboardHooks& hooks = TheDashboardHooks();
  hooks.evaluateDashboardPages = &AnswerPageRequest;
  hooks.preprocessDashboardRelevance = [](UText text) { return PreprocessDashboardRelevanceText(text); };
}
