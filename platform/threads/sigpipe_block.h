#pragma once

#include <signal.h>

#include <cerrno>
#include <ctime>

// Keeps SIGPIPE from killing the process while this thread writes to a pipe whose reader may be
// gone: the signal is blocked in this thread only, and one that the write raised is taken off
// again before it is unblocked. Call Raised() when a write failed with EPIPE.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGPIPE);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &set_, &previous);
    wasBlocked_ = sigismember(&previous, SIGPIPE) == 1;
    sigset_t pending;
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
  }
  ~SigpipeBlock() {
    if (raised_ && !wasPending_) {
      const struct timespec zero = {0, 0};
      while (sigtimedwait(&set_, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    if (!wasBlocked_) pthread_sigmask(SIG_UNBLOCK, &set_, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;
  void Raised() { raised_ = true; }

 private:
  sigset_t set_;
  bool wasBlocked_ = false;
  bool wasPending_ = false;
  bool raised_ = false;
};
