#include "tools/evalq/interactive_interrupt.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <string>

#include "relevance/engine/deferred_action.h"

namespace {

volatile sig_atomic_t interrupts = 0;
sig_atomic_t handled = 0;

void OnInterrupt(int) {
  if (interrupts < 2) interrupts = interrupts + 1;
}

}  // namespace

void InteractiveInterrupt::Catch() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a read waiting at the prompt returns, so the typed line can be dropped.
  action.sa_flags = 0;
  ::sigaction(SIGINT, &action, nullptr);
}

int InteractiveInterrupt::Count() { return interrupts; }

bool InteractiveInterrupt::Unhandled() { return interrupts > handled; }

void InteractiveInterrupt::Handled() { handled = interrupts; }

void InteractiveInterrupt::LineEntered() { interrupts = handled = 0; }

namespace {

// Waits until `fd` has input to read (or an error to meet); false, at once, when a Ctrl-C has
// come that nobody acted on yet. SIGINT is held while the count is read and let in only inside
// the poll, so that one coming between the two cannot leave the wait going on.
bool WaitForInput(int fd) {
  sigset_t interrupt, previous;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  ::pthread_sigmask(SIG_BLOCK, &interrupt, &previous);
  sigset_t waiting = previous;
  sigdelset(&waiting, SIGINT);
  bool ready = true;
  for (;;) {
    if (InteractiveInterrupt::Unhandled()) {
      ready = false;
      break;
    }
    pollfd input{fd, POLLIN, 0};
    if (::ppoll(&input, 1, nullptr, &waiting) >= 0 || errno != EINTR) break;
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return ready;
}

// A description of the terminal of its own that does not wait: the keys a Ctrl-C flushes
// between the poll and the read leave the read empty-handed instead of waiting for the next
// one. The terminal's own description, which the shell shares, stays as it is.
int NonBlockingCopy(int fd) {
  static int copied = -1;
  static int copy = -1;
  if (copied != fd) {
    if (copy >= 0) ::close(copy);
    copy = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    copied = fd;
  }
  return copy;
}

}  // namespace

ssize_t InteractiveInterrupt::Read(int fd, void* buffer, std::size_t size) {
  const int copy = NonBlockingCopy(fd);
  const int from = copy >= 0 ? copy : fd;
  for (;;) {
    if (!WaitForInput(from)) {
      errno = EINTR;
      return -1;
    }
    const ssize_t n = ::read(from, buffer, size);
    if (n >= 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) return n;
  }
}

// ThreadSanitizer's runtime holds a signal back until the thread next calls into it, which a
// long evaluation never does: there the check lets it in now and then.
#if defined(__SANITIZE_THREAD__)
namespace {
void LetPendingSignalsIn() {
  static thread_local unsigned checks = 0;
  if (++checks % 1024 != 0) return;
  sigset_t pending;
  ::sigpending(&pending);
}
}  // namespace
#else
namespace {
void LetPendingSignalsIn() {}
}  // namespace
#endif

bool InterruptibleEvalContext::MayContinue() {
  LetPendingSignalsIn();
  return interrupts == 0;
}

void InterruptibleEvalContext::RestartTiming() {
  if (interrupts == 0) return;
  InteractiveInterrupt::Handled();
  throw ControlAction(ControlAction::kInterruptEvaluation);
}
