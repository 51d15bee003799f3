// The relay-selection log: one line per object, built by chained appends and handed to a
// receiver (the agent gives one that writes "RelaySelectLog: " lines into its log). The
// disabled form keeps the same calls and does nothing, so call sites need no conditions.
#pragma once

#include <cstdint>

#include "agent/probes/host_candidates.h"
#include "platform/net/ip_address.h"
#include "platform/streams/data_receiver.h"
#include "platform/text_range.h"

template <bool Enabled>
class DebuggingLog {
 public:
  explicit DebuggingLog(DataReceiver* = nullptr) {}
  virtual ~DebuggingLog() = default;
  virtual void EndLine() {}
  DebuggingLog& AppendText(UText) { return *this; }
  DebuggingLog& AppendCString(const char*) { return *this; }
  DebuggingLog& AppendUnsigned(std::uint64_t) { return *this; }
  DebuggingLog& AppendSigned(std::int64_t) { return *this; }
  DebuggingLog& AppendPort(std::uint16_t) { return *this; }
  DebuggingLog& AppendAddress(const IPAddress&) { return *this; }
  DebuggingLog& AppendEndpoint(const IPAddress&, std::uint16_t) { return *this; }
  DebuggingLog& AppendCandidate(const HostCandidate&) { return *this; }
};

template <>
class DebuggingLog<true> {
 public:
  // Starts a line; without a receiver the line is discarded.
  explicit DebuggingLog(DataReceiver* receiver = nullptr);
  DebuggingLog(const DebuggingLog&) = delete;
  DebuggingLog& operator=(const DebuggingLog&) = delete;
  // Ends the line unless EndLine already did. A receiver's failure propagates, except while
  // another failure is already unwinding the caller.
  virtual ~DebuggingLog() noexcept(false);
  // Ends the line; an append after it starts the next one.
  virtual void EndLine();

  DebuggingLog& AppendText(UText text);
  DebuggingLog& AppendCString(const char* text);
  DebuggingLog& AppendUnsigned(std::uint64_t value);
  DebuggingLog& AppendSigned(std::int64_t value);
  DebuggingLog& AppendPort(std::uint16_t port);
  // Dotted decimal, or compressed IPv6 groups; never a zone.
  DebuggingLog& AppendAddress(const IPAddress& address);
  // The address, ':' and the port.
  DebuggingLog& AppendEndpoint(const IPAddress& address, std::uint16_t port);
  // The endpoint, then " at " and the prober's floor and distance ("192.0.2.7:52311 at 3-255").
  DebuggingLog& AppendCandidate(const HostCandidate& candidate);

 private:
  DataReceiver& receiver_;
  bool open_ = false;
  int unwinding_ = 0;
};

template <bool Enabled>
class HostSelectorLog : public DebuggingLog<Enabled> {
 public:
  using DebuggingLog<Enabled>::DebuggingLog;
};
