// The small routines the agent core's error paths share: the orderly take-down before the
// process ends, the stops that end a start-up with a recorded reason, the counted failure
// line, and the failure that a command-line action reports with its exit code.
#pragma once

#include <cstdint>
#include <string>

#include "platform/exceptions/debuggable_exception.h"
#include "platform/text_range.h"
#include "text/strings/auto_ustring.h"

class ControlManager;

using StopText = AutoUString<UTF8>;

// Takes the agent's content and action state down, each step announced as a debug message:
// the running action stops before the sites are saved, and the single-instance lock goes
// last, so that a new agent starts only once everything is written. Failures propagate.
void Uninitialize();

// Started by hand or under a service manager, the agent says why it stopped where its starter
// sees it: "TVKClient stopped: " and `text` on standard error, unless the recorded reason is a
// stop request (reported as 0).
void TellStopReason(ControlManager& control, const std::string& text);

// Requests `reason`, writes "Client shutdown ({r})" with the reason's text followed by
// `suffix` (also told with TellStopReason), fills the stop text, releases the lock and closes
// the log; returns the recorded reason.
std::int32_t StopWithReason(ControlManager& control, std::int32_t reason, StopText& stopText,
                            const std::string& suffix = {});
// The cryptographic library or one of its functions failed to load (33).
std::int32_t StopForMissingCryptoLibrary(ControlManager& control, const std::string& detail, StopText& stopText);
// The FIPS start-up failed (28); nothing to take down yet.
std::int32_t StopForCryptoStartupFailure(ControlManager& control, StopText& stopText);
// The secure registration failed (34), after Uninitialize.
std::int32_t StopForSecureRegistrationFailure(ControlManager& control, StopText& stopText);

// Adds one to the global option `name` (0 when absent) and logs "name:text".
void CountFailure(UText name, UText text);

// The kinds of failure a step on the revocation list file is counted under.
enum class RevocationFailure { FileIO, OpenSSL, Other, Unknown };
// From within a catch block: counts the failure in flight as "Revocation_{step}_{kind}Error"
// with its message, and answers its kind.
RevocationFailure CountRevocationFailure(const char* step);

// A command-line action's failure: its text and the process exit code.
struct CLIError : DebuggableException {
  CLIError(UText text, std::int32_t exitCode) : message(text), code(exitCode) {}
  UText GetMessage() const override { return message.AsUText(); }
  AutoUString<UTF8> message;
  std::int32_t code;
};
[[noreturn]] void ThrowCLIError(UText text, std::int32_t exitCode);
