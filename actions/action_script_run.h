// Running an action's script as one process: its text, with CR LF and lone CR turned into LF,
// is written to a new file of the agent's storage folder that only the agent may run, and a
// detached thread executes that file (no shell is put in front of it) in a contract of its
// own, waits for it, and leaves the outcome in the process-wide script values.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "data/system/child_exec_error_reporter.h"
#include "platform/exceptions/debuggable_exception.h"
#include "platform/files/file_location.h"

// The script could not be put into the local encoding.
struct ScriptTranscodingError : DebuggableException {};

// One action at a time: the script thread writes them, the main thread reads them once the
// thread's finished flag is set.
struct ScriptRunValues {
  std::atomic<ProcessErrorKind> startStatus{ProcessErrorKind::NoError};
  std::atomic<int> errorNumber{0};
  std::atomic<std::int32_t> exitCode{0};
  std::atomic<bool> exitCodeValid{false};
};
ScriptRunValues& ScriptValues();

// The text with LF line ends; `lineCount` is the number of line ends plus one.
std::string ConvertScriptLineEnds(std::string_view text, std::uint16_t& lineCount);

// A new file "__tvk{n}" in `folder` (a stale one of that name is removed first), created
// exclusively, without following a link, at mode 0700, holding the converted text in the
// local encoding. ScriptTranscodingError when the conversion fails (the file goes again);
// `file` names the file from before anything is written.
void WriteScriptFile(const FileLocation& folder, std::string_view utf8Text, std::uint16_t& lineCount,
                     FileLocation& file);

// The body of the script thread: starts the file and waits for it as long as it runs.
void RunScriptFile(const std::string& path);

// "(exit code = 3)" or "no valid exit code".
std::string ScriptExitText(std::int32_t exitCode, bool valid);
