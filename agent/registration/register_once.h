// One registration attempt of the agent with its server through one registration URL: the
// request (query fields and identification headers), the exchange, and the answer applied to
// the agent's state (computer id, listen port, server identity and versions, report sequence,
// server time, key exchange, persistent connection, relay chain log). Relay selection calls it
// for each URL it tries. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "agent/core/clock_shift_tracker.h"
#include "agent/registration/registration_answer.h"
#include "agent/registration/registration_hooks.h"
#include "http/client/http_connection_settings.h"

// What the answer's report-sequence reconciliation does for the fields of the computer-id
// header, the stored report sequence number and the last full report's.
struct ReportReconciliation {
  bool storeSequence = false;
  std::uint32_t sequence = 0;
  bool fullReport = false;
  bool resetMeasureLog = false;
  bool resend = false;
  std::uint32_t resendFrom = 0;
  bool trim = false;
  std::uint64_t trimTo = 0;
};
ReportReconciliation ReconcileReportSequence(const ComputerIdFields& fields, std::uint32_t reportSequenceNumber,
                                             std::uint32_t lastFullReportSequenceNumber);

// The registration's process-wide state.
namespace RegistrationState {
// Set by an "Invalid Sequence Number" answer; the next attempt with an id asks to be
// invalidated; cleared when an attempt starts without an id.
bool InvalidateComputerIdPending();
void SetInvalidateComputerIdPending(bool pending);
}  // namespace RegistrationState

// The first word of a version header (leading spaces trimmed, up to the first space).
std::string FirstWord(UText text);

// True when the agent is registered (a non-zero computer id came back).
bool RegisterOnce(ClockShiftTracker& clockShiftTracker, bool sendRelayControlHeader, const std::string& registrationUrl,
                  bool& rejectRelay, bool& forwardRegistration, bool& badResponse, std::uint16_t minHops,
                  std::uint16_t maxHops, RegistrationMeasureLog* measureLog,
                  HttpConnectionSettings& connectionSettings);

// "Response: " and the text with every CR and LF a space, its other control bytes escaped and
// its length bounded; nothing for an empty text.
void LogResponseText(const std::string& text);
