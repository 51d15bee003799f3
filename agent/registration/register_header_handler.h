// The registration request's header handler: keeps the ten answer headers, sends the extra
// identification headers, and on connecting adds the socket's local address as
// "x-tvk-persistent-address" and hands it on.
#pragma once

#include <functional>
#include <string>

#include "http/client/client_request_headers.h"

// The answer headers, in capture-slot order.
enum class RegisterAnswerHeader : std::size_t {
  ComputerId,
  ClientRegisterVersion,
  ClientRegisterStatus,
  Server,
  LocalRelayVersion,
  WakeOnLanAdapterInfo,
  Authenticating,
  CommandForceRefresh,
  PersistentConnection,
  RelayChain,
};

class RegisterHeaderHandler final : public ZOZurevaHeaderHandler {
 public:
  // Receives the local address ("" when it cannot be read): the control manager's record
  // and the interface selection.
  using LocalAddressSink = std::function<void(const std::string& address)>;

  RegisterHeaderHandler(std::string extraHeaders, LocalAddressSink sink);

  void WriteRequestHeaders(AutoUString<UTF8>& request) override;
  void Finish(AutoUString<UTF8>& request, int descriptor) override;

  UText Value(RegisterAnswerHeader header) const { return CapturedValue(static_cast<std::size_t>(header)); }

 private:
  std::string extraHeaders_;
  LocalAddressSink sink_;
};

// The numeric host form of the socket's local address; "" when it cannot be read.
std::string LocalAddressOfSocket(int descriptor);
