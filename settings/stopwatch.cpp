#include "settings/stopwatch.h"

#include <chrono>

std::int64_t Stopwatch::MonotonicMicroseconds() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void Stopwatch::Start() {
  running_ = true;
  start_ = now_();
}

void Stopwatch::Stop() {
  if (!running_) return;
  accumulated_ += now_() - start_;
  running_ = false;
}

void Stopwatch::Reset() {
  accumulated_ = 0;
  running_ = false;
}

std::int64_t Stopwatch::Elapsed() const { return running_ ? accumulated_ + now_() - start_ : accumulated_; }
