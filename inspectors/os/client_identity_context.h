// The agent's identity in its deployment as the inspectors see it: the client state record
// and the evaluation-context facet that fills it. Only the agent's context offers the facet;
// the query tools' context does not, and the inspectors that need it then fail.
#pragma once

#include <cstdint>
#include <string>

// The client state record; a fresh one holds the absent values (zero times, empty texts).
struct ActionLockRecord {
  std::int64_t computerId = 0;  // as assigned by the server ("ComputerId")
  bool currentRelayAuthenticating = false;
  // Microseconds since 1970-01-01 00:00:00 UTC; 0 when not known.
  std::int64_t lastRelaySelectTime = 0;
  std::int64_t apparentRegistrationServerTime = 0;
  std::string registrationServerVersion;
  std::string registrationServerName;
  std::string currentRelayVersion;
  std::string downloadServerName;
};

class InspectorClientIdentityContext {
 public:
  virtual ~InspectorClientIdentityContext() = default;
  // Writes the agent's current identity data into `record`.
  virtual void FillClientRecord(ActionLockRecord& record) = 0;
};

// The thread's context narrowed to the identity facet, filled into a fresh record;
// NoInspectorContext when there is no context or it lacks the facet.
ActionLockRecord CurrentClientRecord();
