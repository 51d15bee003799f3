// How expression nodes drive their children: cursors that apply the singular rule (a
// singular child has exactly one value) and turn its violations into status codes, with
// keyed and path-checking variants, a scoped evaluation that gives back the arena, and the
// cell that holds a node's value. `Node` is the expression node class.
#pragma once

#include <cstdint>

#include "platform/memory/stack_allocators.h"
#include "relevance/engine/cache_key.h"
#include "relevance/engine/evaluation_path.h"
#include "relevance/engine/registration.h"

// Status of a node's evaluation step.
enum EvaluationStatus : int {
  StatusOk = 0,
  StatusNoValue = 1,      // a singular expression produced no value
  StatusSecondValue = 2,  // a singular expression produced a second value
  StatusNotConverted = 3  // a conversion produced no value
};

template <typename Node>
struct ChildCursor {
  Node* child = nullptr;
  bool singular = false;

  int First() { return AfterFirst(child->First()); }
  int Next() { return AfterNext(child->Next()); }
  int Finish() { return singular ? Next() : child->Stop(); }

  int FirstWithKey(CacheKey& key, PathWriter& writer) { return AfterFirst(child->FirstWithKey(key, writer)); }
  int NextWithKey(CacheKey& key, PathWriter& writer) { return AfterNext(child->NextWithKey(key, writer)); }
  int FinishWithKey(CacheKey& key, PathWriter& writer) {
    return singular ? NextWithKey(key, writer) : child->StopWithKey(key, writer);
  }

  // The keyed step with a fresh path, whose decisions must be those that `reader` recorded.
  int FirstCheckingPath(CacheKey& key, PathReader& reader) {
    return CheckingPath(reader, [&](PathWriter& w) { return FirstWithKey(key, w); });
  }
  int NextCheckingPath(CacheKey& key, PathReader& reader) {
    return CheckingPath(reader, [&](PathWriter& w) { return NextWithKey(key, w); });
  }
  int FinishCheckingPath(CacheKey& key, PathReader& reader) {
    return CheckingPath(reader, [&](PathWriter& w) { return FinishWithKey(key, w); });
  }

  // Gives the child up early, as a node does when it stops or is unwound; never fails.
  void Stop() {
    if (!child->HasValue()) return;
    try {
      child->Stop();
    } catch (...) {
    }
  }

 private:
  int AfterFirst(int status) const { return status ? status : singular && !child->HasValue() ? StatusNoValue : StatusOk; }
  int AfterNext(int status) const { return status ? status : singular && child->HasValue() ? StatusSecondValue : StatusOk; }
  template <typename Step>
  int CheckingPath(PathReader& reader, Step step) {
    std::uint32_t word = 1;
    PathWriter writer(&word);
    const int status = step(writer);
    if (status == StatusOk) writer.CheckAgainst(reader);
    return status;
  }
};

// One evaluation of a child whose temporary values are dropped when the record closes.
template <typename Node>
class ScopedChildEvaluation {
 public:
  ScopedChildEvaluation(Node* child, bool singular, Arena& arena)
      : child_(child), singular_(singular), arena_(arena), mark_(arena.Top()) {
    try {
      status_ = child_->First();
      if (status_ == StatusOk && singular_ && !child_->HasValue()) status_ = StatusNoValue;
    } catch (...) {
      arena_.ReleaseTo(mark_);
      throw;
    }
  }
  ~ScopedChildEvaluation() {
    if (status_ == StatusOk && child_->HasValue()) {
      try {
        Finish();
      } catch (...) {
      }
    }
    arena_.ReleaseTo(mark_);
  }
  ScopedChildEvaluation(const ScopedChildEvaluation&) = delete;
  ScopedChildEvaluation& operator=(const ScopedChildEvaluation&) = delete;

  int Status() const { return status_; }
  int Next() {
    status_ = child_->Next();
    if (status_ == StatusOk && singular_ && child_->HasValue()) {
      const int stop = child_->Stop();
      status_ = stop ? stop : StatusSecondValue;
    }
    return status_;
  }
  int Finish() { return status_ == StatusOk && child_->HasValue() ? child_->Stop() : StatusOk; }

 private:
  Node* child_;
  bool singular_;
  Arena& arena_;
  void* mark_;
  int status_ = StatusOk;
};

// The value a node holds: its storage, the value pointer (null when none) and how to
// destroy it.
struct ValueCell {
  ValueDestructor destroy = nullptr;
  void* storage = nullptr;
  void* value = nullptr;

  // Destroys the value, if any; never fails.
  void Release() {
    void* held = value;
    value = nullptr;
    if (!held || !destroy) return;
    try {
      destroy(held);
    } catch (...) {
    }
  }
};
