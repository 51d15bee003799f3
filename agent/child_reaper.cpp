/*
 * Moves the handling of SIGCHLD onto an ordinary thread: the handler adds one to an eventfd, which
 * wakes a thread sleeping in poll to reap ended children. The handler finds the descriptor through
 * a file-level atomic, as it gets no object pointer. Destruction restores the default action, then
 * wakes and joins the thread.
 */
#include "agent/child_reaper.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "data/system/child_registry.h"
#include "platform/threads/event.h"

namespace {

std::atomic<int> reaperDescriptor{-1};

void OnChildSignal(int) {
  // write may change errno, which the interrupted code may be about to read.
  const int saved = errno;
  const int descriptor = reaperDescriptor.load();
  if (descriptor >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(descriptor, &one, sizeof one);
  }
  errno = saved;
}

void Wake(int descriptor) {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(descriptor, &one, sizeof one);
}

}  // namespace

ChildReaper::ChildReaper() {
  wakeDescriptor_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeDescriptor_ < 0) throw UnixPlatform::EventError(errno);
  // The thread takes no signal, so every handler runs on a thread it may interrupt.
  sigset_t all, saved;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &saved);
  thread_ = std::thread([this] { Run(); });
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  reaperDescriptor.store(wakeDescriptor_);

  struct sigaction action {};
  action.sa_handler = OnChildSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  ::sigaction(SIGCHLD, &action, nullptr);
  // Children that ended before the handler was there.
  Wake(wakeDescriptor_);
}

ChildReaper::~ChildReaper() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGCHLD, &action, nullptr);
  reaperDescriptor.store(-1);
  // Set before the wake, or the thread could see false and sleep again.
  quit_.store(true);
  Wake(wakeDescriptor_);
  thread_.join();
  ::close(wakeDescriptor_);
}

void ChildReaper::Run() {
  while (!quit_.load()) {
    pollfd descriptor{wakeDescriptor_, POLLIN, 0};
    if (::poll(&descriptor, 1, -1) < 0 && errno != EINTR) break;
    std::uint64_t count = 0;
    // Reading resets the counter, so three signals before it cost one pass. Reaping comes after,
    // so a signal during the pass makes the next poll return at once.
    [[maybe_unused]] const ssize_t got = ::read(wakeDescriptor_, &count, sizeof count);
    ChildRegistry::ReapEndedChildren();
  }
}
