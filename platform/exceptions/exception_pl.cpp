#include "platform/exceptions/exception_pl.h"

#include <algorithm>
#include <vector>

#include "platform/local_text.h"
#include "platform/threads/reentrant_mutex.h"

ExceptionPL::ExceptionPL(const char* localText) {
  if (localText) message_ = LocalText::Local8BitToUTF8(UText(localText));
}

const char* ExceptionPL::what() const noexcept {
  try {
    std::string converted = LocalText::UTF8ToLocal8Bit(GetMessage());
    whatText_ = std::move(converted);
    return whatText_.c_str();
  } catch (...) {
    return DebuggableException::what();
  }
}

UText ExceptionPL::GetMessage() const {
  if (message_.empty()) return UText(DebuggableException::what());
  return UText(message_);
}

namespace {

struct CatcherRegistry {
  ReentrantMutex mutex;
  std::vector<ExceptionCatcher> catchers;
  std::vector<void (*)()> deferred;
  std::size_t deferredDone = 0;
  bool runningDeferred = false;
};

// Never destroyed: detached threads may still capture while the process exits.
CatcherRegistry& Registry() {
  static CatcherRegistry* registry = new CatcherRegistry;
  return *registry;
}

// The deferred registrations in the order they were asked for, under the registry's mutex.
// Those they make themselves come back here and must not start the next one early.
void RunDeferredRegistrations(CatcherRegistry& registry) {
  if (registry.runningDeferred) return;
  registry.runningDeferred = true;
  struct Done {
    CatcherRegistry& registry;
    ~Done() { registry.runningDeferred = false; }
  } done{registry};
  while (registry.deferredDone < registry.deferred.size()) registry.deferred[registry.deferredDone++]();
}

// The platform's own message failures come first.
[[maybe_unused]] const bool startUpRegistration =
    RegisterBeforeFirstCapture(&RegisterExceptionTypes<std::exception, ExceptionPL>);

}  // namespace

bool RegisterBeforeFirstCapture(void (*registration)()) {
  CatcherRegistry& registry = Registry();
  ReentrantMutexGuard guard(registry.mutex);
  registry.deferred.push_back(registration);
  return true;
}

void RunDeferredExceptionRegistrations() {
  CatcherRegistry& registry = Registry();
  ReentrantMutexGuard guard(registry.mutex);
  RunDeferredRegistrations(registry);
}

void RegisterExceptionCatcher(ExceptionCatcher catcher) {
  CatcherRegistry& registry = Registry();
  ReentrantMutexGuard guard(registry.mutex);
  RunDeferredRegistrations(registry);
  if (std::find(registry.catchers.begin(), registry.catchers.end(), catcher) == registry.catchers.end())
    registry.catchers.push_back(catcher);
}

std::unique_ptr<CaughtException> CaptureCurrentException() {
  CatcherRegistry& registry = Registry();
  ReentrantMutexGuard guard(registry.mutex);
  RunDeferredRegistrations(registry);
  // A catcher may register further types (the mutex is re-entrant), so index, not iterate.
  for (std::size_t i = registry.catchers.size(); i-- > 0;) {
    try {
      if (CaughtException* holder = registry.catchers[i]()) return std::unique_ptr<CaughtException>(holder);
    } catch (...) {
      // Not this catcher's type, or copying failed: try the next less specific one.
    }
  }
  return std::make_unique<CaughtExceptionOfType<ExceptionCannotBeCopied>>(ExceptionCannotBeCopied());
}
