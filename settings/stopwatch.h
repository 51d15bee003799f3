// Stopwatch: elapsed time accumulated over start and stop pairs, on a monotonic clock so that
// a change of the system's clock does not show in the readings. The service loop's activity
// accounting, the evaluation work slices and timed operations use it; it has no lock.
#pragma once

#include <cstdint>

class Stopwatch {
 public:
  // Microseconds on a clock that never goes back.
  using Clock = std::int64_t (*)();
  static std::int64_t MonotonicMicroseconds();

  explicit Stopwatch(Clock now = MonotonicMicroseconds) : now_(now) {}

  // Starts a new segment; a segment that was running is dropped.
  void Start();
  // Adds the running segment; a stopped stopwatch stays as it is.
  void Stop();
  // Zero and stopped.
  void Reset();
  // Counts time the stopwatch did not run for as if it had.
  void Add(std::int64_t microseconds) { accumulated_ += microseconds; }
  // Microseconds: the accumulated time, with the running segment so far.
  std::int64_t Elapsed() const;
  bool IsRunning() const { return running_; }

 private:
  Clock now_;
  std::int64_t accumulated_ = 0;
  std::int64_t start_ = 0;
  bool running_ = false;
};
