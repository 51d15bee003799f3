// The enabled relay-selection log passes each piece of text straight to its receiver; the
// line is framed by the receiver's Begin and End.
#include "agent/probes/host_selector_log.h"

#include <exception>

#include "data/streams/ignore_receivers.h"
#include "relevance/datetime/integer_text.h"

DebuggingLog<true>::DebuggingLog(DataReceiver* receiver)
    : receiver_(receiver ? *receiver : IgnoreDataReceiver::Instance()), unwinding_(std::uncaught_exceptions()) {
  receiver_.Begin();
  open_ = true;
}

DebuggingLog<true>::~DebuggingLog() noexcept(false) {
  if (!open_) return;
  if (std::uncaught_exceptions() > unwinding_) {
    // The failure already on its way out is the one the caller sees; this line is lost with it.
    try {
      receiver_.End();
    } catch (...) {
    }
    return;
  }
  receiver_.End();
}

void DebuggingLog<true>::EndLine() {
  if (!open_) return;
  open_ = false;
  receiver_.End();
}

DebuggingLog<true>& DebuggingLog<true>::AppendText(UText text) {
  if (!open_) {
    receiver_.Begin();
    open_ = true;
  }
  receiver_.Receive(text);
  return *this;
}

DebuggingLog<true>& DebuggingLog<true>::AppendCString(const char* text) { return AppendText(UText(text)); }

DebuggingLog<true>& DebuggingLog<true>::AppendUnsigned(std::uint64_t value) {
  const IntegerText text = IntegerText::FromUnsigned64(value, 10);
  return AppendText(text.Text());
}

DebuggingLog<true>& DebuggingLog<true>::AppendSigned(std::int64_t value) {
  const IntegerText text = IntegerText::FromSigned64(value, 10);
  return AppendText(text.Text());
}

DebuggingLog<true>& DebuggingLog<true>::AppendPort(std::uint16_t port) { return AppendUnsigned(port); }

DebuggingLog<true>& DebuggingLog<true>::AppendAddress(const IPAddress& address) {
  const IPAddressText text = IPAddress::Format(address, false, 2, 0, false, 0);
  return AppendText(text.Text());
}

DebuggingLog<true>& DebuggingLog<true>::AppendEndpoint(const IPAddress& address, std::uint16_t port) {
  return AppendAddress(address).AppendText(":").AppendPort(port);
}

DebuggingLog<true>& DebuggingLog<true>::AppendCandidate(const HostCandidate& candidate) {
  return AppendEndpoint(candidate.Address, candidate.Port)
      .AppendText(" at ")
      .AppendUnsigned(candidate.Floor)
      .AppendText("-")
      .AppendUnsigned(candidate.Distance);
}
