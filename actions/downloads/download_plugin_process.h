// DownloadPluginProcess: one started download plug-in program, a child with a pipe on its
// standard input. The plug-in manager starts it, waits for it while watching the job's stop
// word, tells it through the pipe to pause or cancel, and terminates it when it does not end
// in time; the outcome is in the plug-in's result file, never its exit status.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/files/file_location.h"
#include "platform/files/stored_inventory.h"
#include "platform/text_range.h"

// What a child writes by itself when its program cannot be executed: a descriptor and the
// bytes around the system's text of the failure, all made before fork, since a child forked
// from a threaded agent may not allocate. Start closes the descriptor in the agent.
struct LaunchFailureReport {
  int descriptor = -1;
  std::string before;
  // Written between `before` and the text only when there is a text.
  std::string separator;
  std::string after;
};

// Told when the program could not be executed.
class UnixDownloadPluginBaseProcessFailureHandler {
 public:
  virtual ~UnixDownloadPluginBaseProcessFailureHandler() = default;
  // Before fork: fills what the child is to write after a failed exec (nothing by default).
  virtual void PrepareLaunchFailure(LaunchFailureReport& /*report*/) {}
  // In the agent, after the child has reported the failed exec (the system's text of the
  // failure) and ended with status 1.
  virtual void ReportFailure(UText /*message*/) {}
};

// The program and its arguments: blanks and tabs separate, double quotes group (and are
// dropped), a backslash before a double quote gives a literal quote.
std::vector<std::string> BuildArgumentVector(UText program, UText arguments);

// Removes the row's file at the location; a place that keeps it is told once by the door, and
// every failure is dropped.
void DeleteFileQuietly(StoredRow row, const FileLocation& location) noexcept;

class DownloadPluginProcess {
 public:
  // ExceptionPL "Failed to create pipe" or "Failed to create plugin process" when the child
  // cannot be made; a program that cannot be executed reaches `handler` instead.
  static DownloadPluginProcess Start(const FileLocation& program, UText arguments,
                                     UnixDownloadPluginBaseProcessFailureHandler& handler, bool withInput);

  // The text and a line feed in one write; false without input or when it is not written whole.
  bool WriteLine(UText text) const;
  // True once the child has ended; false when `stopWord` became nonzero (looked at after each
  // sleep), `count` more polls ran out, or waiting failed.
  bool WaitForExit(const std::atomic<std::int32_t>& stopWord, std::uint32_t count) const;
  // SIGTERM once, while the child is still unreaped.
  void Kill();
  // SIGTERM, then up to `graceCount` more polls for the child to end; one still there gets
  // SIGKILL and is reaped, so nothing of it outlives the call.
  void Terminate(std::uint32_t graceCount);

  pid_t Pid() const { return pid_; }
  // The wait's sleep between polls (1000 ms; tests shorten it).
  void SetPollInterval(unsigned milliseconds) { pollMilliseconds_ = milliseconds; }

 private:
  struct Input;

  pid_t pid_ = 0;
  std::shared_ptr<Input> input_;
  unsigned pollMilliseconds_ = 1000;
};
