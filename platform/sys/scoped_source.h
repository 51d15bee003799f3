// The one process-wide replacement of a source layer: while a ScopedSource<Source> lives, the
// source it names answers in place of the running system's (tests put fixtures in place).
#pragma once

#include <atomic>

template <typename Source>
class ScopedSource {
 public:
  explicit ScopedSource(const Source& source) : saved_(Slot().exchange(&source)) {}
  ~ScopedSource() { Slot().store(saved_); }
  ScopedSource(const ScopedSource&) = delete;
  ScopedSource& operator=(const ScopedSource&) = delete;

  // The replacement in place, or `running`.
  static const Source& CurrentOr(const Source& running) {
    const Source* replaced = Slot().load();
    return replaced ? *replaced : running;
  }

 private:
  static std::atomic<const Source*>& Slot() {
    static std::atomic<const Source*> slot{nullptr};
    return slot;
  }
  const Source* saved_;
};
