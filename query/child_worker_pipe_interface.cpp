// Reading goes through one receive buffer, so the bytes that arrive with a message and belong
// to the payload after it (or to the next message) are served from there.
#include "query/child_worker_pipe_interface.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

#include "platform/threads/sigpipe_block.h"

namespace {

constexpr const char* kSourceFile = "c/ChildWorkerPipeInterface";

void CloseDescriptor(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

using namespace ChildWorker;

// The interrupt pipe lives as long as the object, across several children. Both ends are
// non-blocking: draining it stops at EAGAIN, and Interrupt cannot hang on a full pipe.
ChildWorkerPipeInterface::ChildWorkerPipeInterface(ChildWorker::Side side) : side_(side) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw PipeSyscallFailed(side_, kSourceFile, __LINE__, errno);
  }
  interruptRead_ = fds[0];
  interruptWrite_ = fds[1];
}

// Once the delegated constructor has finished, the destructor runs even if adopting throws, so no
// descriptor is lost.
ChildWorkerPipeInterface::ChildWorkerPipeInterface(ChildWorker::Side side, int& readFd, int& writeFd)
    : ChildWorkerPipeInterface(side) {
  AdoptDescriptors(readFd, writeFd);
}

ChildWorkerPipeInterface::~ChildWorkerPipeInterface() {
  Close();
  CloseDescriptor(interruptRead_);
  CloseDescriptor(interruptWrite_);
}

// Ownership moves by swapping: the caller's variables receive whatever pair was held before.
// Buffered bytes are dropped, because bytes of an earlier child must not be read as the answer of
// the next, and an interrupt raised earlier does not cut short the new child's waits.
void ChildWorkerPipeInterface::AdoptDescriptors(int& readFd, int& writeFd) {
  std::swap(readFd_, readFd);
  std::swap(writeFd_, writeFd);
  position_ = 0;
  unread_ = 0;
  ClearInterrupt();
}

// Leaves the interrupt pipe open, as the object may adopt another pair later.
void ChildWorkerPipeInterface::Close() {
  CloseDescriptor(readFd_);
  CloseDescriptor(writeFd_);
  position_ = 0;
  unread_ = 0;
}

void ChildWorkerPipeInterface::Interrupt() {
  // The flag must be set before the byte is written. A waiter woken by the byte with the flag
  // still false would take it for a leftover, swallow it and go back to waiting.
  interrupted_.store(true);
  // A byte already in the pipe is enough to wake a waiter, so bytes do not pile up.
  if (WaitReadable(interruptRead_, 0, false) > 0) return;
  const char byte = 0;
  ssize_t written;
  do {
    written = ::write(interruptWrite_, &byte, 1);
  } while (written < 0 && errno == EINTR);
  // A full interrupt pipe already wakes every wait.
  if (written < 0 && errno != EAGAIN) throw WriteSyscallFailed(side_, kSourceFile, __LINE__, errno);
}

// Until this runs the flag stays set, and each wait that heeds interrupts fails at once. The loop
// empties the pipe down to EAGAIN.
void ChildWorkerPipeInterface::ClearInterrupt() {
  interrupted_.store(false);
  char bytes[64];
  for (;;) {
    const ssize_t got = ::read(interruptRead_, bytes, sizeof bytes);
    if (got > 0) continue;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno != EAGAIN) throw ReadSyscallFailed(side_, kSourceFile, __LINE__, errno);
    return;
  }
}

// 1 when `fd` is readable (or at its end), 0 when the limit ran out, -1 on failure or when
// the channel was interrupted (errno EINTR then). A limit of 0 does not wait.
int ChildWorkerPipeInterface::WaitReadable(int fd, std::uint32_t timeoutMs, bool withInterrupt) {
  using Clock = std::chrono::steady_clock;
  // A fixed deadline, so that a signal or a leftover interrupt byte, which repeat the loop, do not
  // lengthen the wait.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  struct pollfd fds[2] = {{fd, POLLIN, 0}, {interruptRead_, POLLIN, 0}};
  const nfds_t count = withInterrupt ? 2 : 1;
  for (;;) {
    if (withInterrupt && interrupted_.load()) {
      errno = EINTR;
      return -1;
    }
    // Rounded up: with 0.4 ms left poll gets 1 and not 0, so the loop neither spins nor gives up
    // early. A limit above INT_MAX milliseconds is waited out in several polls, and only a poll of
    // 0 that finds nothing ends in the answer 0.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    const int wait = left <= 0 ? 0 : left > INT_MAX ? INT_MAX : static_cast<int>(left);
    fds[0].revents = 0;
    fds[1].revents = 0;
    const int ready = ::poll(fds, count, wait);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (withInterrupt && interrupted_.load()) {
      errno = EINTR;
      return -1;
    }
    // Any event counts, a hang-up or an error too: the read that follows then reports the end or
    // the failure.
    if (fds[0].revents != 0) return 1;
    if (withInterrupt && fds[1].revents != 0) {
      // A byte left behind by an interrupt that has since been cleared.
      char bytes[64];
      while (::read(interruptRead_, bytes, sizeof bytes) > 0) {
      }
      continue;
    }
    if (wait == 0) return 0;
  }
}

// True when there is nothing to read: the pipe ended, or with `poll` nothing is waiting.
bool ChildWorkerPipeInterface::FillBuffer(bool poll, std::uint32_t timeoutMs) {
  if (unread_ > kReceiveBufferSize || position_ + unread_ > kReceiveBufferSize) {
    throw AssertionFailure(side_, kSourceFile, __LINE__);
  }
  // Reads only when the buffer is empty, so unread bytes are not overwritten and filling can start
  // at position 0.
  if (unread_ > 0) return false;
  position_ = 0;
  // A limit of 0 without `poll` skips the wait and blocks in read, so it means no time limit. An
  // interrupt during the wait surfaces as SelectSyscallFailed with EINTR.
  if (poll || timeoutMs != 0) {
    const int ready = WaitReadable(readFd_, poll ? 0 : timeoutMs, true);
    if (ready < 0) throw SelectSyscallFailed(side_, kSourceFile, __LINE__, errno);
    if (ready == 0) {
      if (poll) return true;
      throw Timeout();
    }
  }
  ssize_t got;
  do {
    // Takes as much as the buffer holds, whatever the caller needs; the surplus serves later
    // calls.
    got = ::read(readFd_, buffer_, kReceiveBufferSize);
  } while (got < 0 && errno == EINTR);
  if (got < 0) throw ReadSyscallFailed(side_, kSourceFile, __LINE__, errno);
  if (got == 0) return true;
  unread_ = static_cast<std::size_t>(got);
  return false;
}

// Answers less than `count` when the pipe ends or, with `poll`, when nothing more is waiting. The
// time limit starts anew with each fill.
std::size_t ChildWorkerPipeInterface::ReadExactly(std::size_t count, void* destination, bool poll,
                                                  std::uint32_t timeoutMs) {
  auto* out = static_cast<char*>(destination);
  std::size_t copied = 0;
  while (copied < count) {
    if (FillBuffer(poll, timeoutMs)) break;
    const std::size_t take = std::min(unread_, count - copied);
    std::memcpy(out + copied, buffer_ + position_, take);
    Consume(take);
    copied += take;
  }
  return copied;
}

void ChildWorkerPipeInterface::ReadMessageText(std::uint32_t timeoutMs) {
  // An end before the first byte is NoMoreData, which lets the caller tell a child that left from
  // one that broke off inside an element.
  if (FillBuffer(false, timeoutMs)) throw NoMoreData(side_, kSourceFile, __LINE__);
  if (buffer_[position_] != '<') throw ProtocolError(side_, kSourceFile, __LINE__, Unread());
  Consume(1);
  text_.clear();
  // Counts the "<" already taken. For "<bye/>", `before` is 4, the sum 5, and the closing ">"
  // makes 6; the longest element thus reaches 255 here and 256 in all.
  std::size_t count = 1;
  for (;;) {
    if (FillBuffer(false, timeoutMs)) throw ProtocolError(side_, kSourceFile, __LINE__, text_);
    const char* start = buffer_ + position_;
    // The first ">" ends the element wherever it stands, since the format has no escaping.
    const auto* close = static_cast<const char*>(std::memchr(start, '>', unread_));
    if (close == nullptr) {
      count += unread_;
      if (count > kMaxElementSize - 1) throw ProtocolError(side_, kSourceFile, __LINE__, text_);
      text_.append(start, unread_);
      Consume(unread_);
      continue;
    }
    const std::size_t before = static_cast<std::size_t>(close - start);
    // The slash may have come with the previous read. If "<bye/" and ">" arrive apart, `before` is
    // 0 and the slash is the last character of text_.
    const char slash = before > 0 ? close[-1] : text_.empty() ? '\0' : text_.back();
    if (slash != '/' || count + before > kMaxElementSize - 1) {
      throw ProtocolError(side_, kSourceFile, __LINE__, text_);
    }
    text_.append(start, before);
    text_.pop_back();
    // Uses up the ">" as well; payload bytes behind it stay in the buffer for ReadExactly.
    Consume(before + 1);
    return;
  }
}

// Works on the text between "<" and "/>". In `x a="1"` the blank is at 1, the name starts at 2,
// "=" is at 3 and the closing quote at 6, so the value has 6 - 3 - 2 = 1 character and `at`
// becomes 7, the end. Exactly one blank separates attributes, and a trailing blank fails.
void ChildWorkerPipeInterface::ParseMessage(ChildWorkerMessage& message) {
  const std::string& text = text_;
  const auto fail = [&] { return ProtocolError(side_, kSourceFile, __LINE__, text); };
  const std::size_t blank = text.find(' ');
  const std::size_t nameEnd = blank == std::string::npos ? text.size() : blank;
  if (!IsValidName(UText(text.data(), nameEnd))) throw fail();
  message.Clear();
  message.SetName(UText(text.data(), nameEnd));
  std::size_t at = nameEnd;
  while (at < text.size()) {
    // text[at] is the blank before an attribute.
    const std::size_t start = at + 1;
    const std::size_t equals = text.find('=', start);
    if (start >= text.size() || equals == std::string::npos || equals == start) throw fail();
    if (!IsValidName(UText(text.data() + start, equals - start))) throw fail();
    if (equals + 1 >= text.size() || text[equals + 1] != '"') throw fail();
    // The value runs to the next quote, so it may hold blanks and equals signs, or be empty.
    const std::size_t quote = text.find('"', equals + 2);
    if (quote == std::string::npos) throw fail();
    message.AddAttribute(UText(text.data() + start, equals - start),
                         UText(text.data() + equals + 2, quote - equals - 2));
    at = quote + 1;
    if (at < text.size() && text[at] != ' ') throw fail();
  }
}

void ChildWorkerPipeInterface::ReadMessageWithTimeout(ChildWorkerMessage& message,
                                                      std::uint32_t timeoutMs) {
  ReadMessageText(timeoutMs);
  ParseMessage(message);
}

void ChildWorkerPipeInterface::WriteMessage(const ChildWorkerMessage& message) {
  ElementBuilder element;
  bool fits = element.Open(message.Name());
  for (const auto& attribute : message.Attributes()) {
    fits = fits && element.Attribute(attribute.name, attribute.value);
  }
  fits = fits && element.Close();
  // Checked before anything is written, so the other side does not receive part of an element that
  // is too long.
  if (!fits) throw ProtocolError(side_, kSourceFile, __LINE__, element.Text());
  WriteBytes(element.Text().Length(), element.Text().begin);
}

void ChildWorkerPipeInterface::WritePayload(std::size_t length, const void* bytes) {
  WriteBytes(length, static_cast<const char*>(bytes));
}

// A signal may split a large write; the rest goes out in further calls, and only a call that
// makes no progress counts as a short write.
void ChildWorkerPipeInterface::WriteBytes(std::size_t length, const char* bytes) {
  const UText data(bytes, length);
  std::size_t written = 0;
  int error = 0;
  {
    // Writing to a pipe without a reader raises SIGPIPE, which by default ends the process. The
    // block covers only the writes and is gone before the exceptions below are thrown.
    SigpipeBlock block;
    while (written < length) {
      const ssize_t n = ::write(writeFd_, bytes + written, length - written);
      if (n > 0) {
        written += static_cast<std::size_t>(n);
      } else if (n == 0) {
        break;
      } else if (errno != EINTR) {
        error = errno;
        if (error == EPIPE) block.Raised();
        break;
      }
    }
  }
  // Kept apart from other failures because the manager may take a closed pipe for an idle end.
  if (error == EPIPE) throw PipeClosed();
  if (error != 0) throw WriteSyscallFailed(side_, kSourceFile, __LINE__, error, data);
  if (written < length) throw ShortWrite(side_, kSourceFile, __LINE__, length, written, data);
}
