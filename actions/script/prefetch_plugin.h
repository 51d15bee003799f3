// "execute prefetch plug-in": runs an outside program that helps fetch an action's downloads,
// waits for it up to a time-out, and bans a program that outlives the time-out (by its file
// name and the SHA-256 digest of its file) until the agent restarts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "actions/script/action_syntax_error.h"
#include "platform/text_range.h"
#include "query/relevance_substitution.h"

struct InspectorPluginBlackListContext;

TVK_ACTION_SYNTAX_ERROR(ExecutePrefetchPlugInRelevanceFailed, "Execute prefetch plug-in relevance substitution failure.");
TVK_ACTION_SYNTAX_ERROR(ExecutePrefetchPlugInProcessFailed, "Execute prefetch plug-in failed to launch process.");
TVK_ACTION_SYNTAX_ERROR(ExecutePrefetchPlugInBlackListed,
                        "Execute prefetch plug-in attempting to reuse plug-in which took too long earlier.");
TVK_ACTION_SYNTAX_ERROR(ExecutePrefetchPlugInEarlyExit, "Execute prefetch plug-in exited early.");
TVK_ACTION_SYNTAX_ERROR(ExecutePrefetchPlugInWaitFailed, "Execute prefetch plug-in waiting for exit code failed.");
TVK_ACTION_SYNTAX_ERROR(ExecutePrefetchPlugInTakesTOOLONG, "Execute prefetch plug-in taking too long to execute.");
TVK_ACTION_SYNTAX_ERROR(ExecutePrefetchPlugInHardError, "Execute prefetch plug-in returned non-zero exit code.");
TVK_ACTION_SYNTAX_ERROR(ExecutePrefetchPlugInInterrupted, "Execute prefetch plug-in interrupted by tvkclient stop.");

// Starts the program of `command` and polls it once a second; true when it ended by itself,
// with `exitCode` its exit code as a signed byte. `elapsed` counts the polls that found it
// running. A banned program raises ExecutePrefetchPlugInBlackListed before anything starts.
bool RunPrefetchPlugIn(std::uint16_t line, UText command, std::uint32_t& elapsed, std::string& path,
                       std::int32_t& exitCode, std::uint32_t timeoutSeconds, const AnswerByteMarks* marks = nullptr);

// The banned programs, in order: the name, then " sha256: " and the digest when it is known.
void ListBlacklistedPlugIns(std::vector<std::string>& names);
// Lets the inspectors of a context list the blacklist.
void FillPluginBlackListContext(InspectorPluginBlackListContext& context);

struct PrefetchPlugInRequest {
  std::uint16_t line = 0;
  UText written;      // the argument text as the script has it
  UText substituted;  // the same with its substitutions evaluated
  const AnswerByteMarks* marks = nullptr;
  std::uint64_t actionId = 0;
  std::uint32_t timeoutSeconds = 60;
  bool interruptedRetry = false;
};

// Logs the start, runs the program (nothing when the text is empty) and turns its end into
// the log lines and failures of the command.
void ExecutePrefetchPlugIn(const PrefetchPlugInRequest& request, const std::function<void(const std::string&)>& log);
