#include "platform/threads/thread_exit_hooks.h"

#include <mutex>
#include <vector>

namespace {

struct HookList {
  std::mutex mutex;
  std::vector<ThreadExitHooks::Hook> hooks;
};

// Never destroyed: detached threads may still end while the process exits.
HookList& Hooks() {
  static HookList* list = new HookList;
  return *list;
}

}  // namespace

ThreadExitHooks::Hook ThreadExitHooks::Add(Hook hook) {
  HookList& list = Hooks();
  std::lock_guard<std::mutex> lock(list.mutex);
  list.hooks.push_back(hook);
  return hook;
}

void* ThreadExitHooks::RunAll(void* argument) {
  std::vector<Hook> hooks;
  {
    HookList& list = Hooks();
    std::lock_guard<std::mutex> lock(list.mutex);
    hooks = list.hooks;
  }
  void* value = argument;
  for (Hook hook : hooks) value = hook(value);
  return argument;
}
