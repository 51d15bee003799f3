#include "agent/registration/register_header_handler.h"

#include <netdb.h>
#include <sys/socket.h>

#include <utility>

namespace {

constexpr const char* kAnswerHeaders[] = {
    "x-vantor-zozureva-computerid:", "x-vantor-clientregister-version:", "x-vantor-clientregister-status:",
    "x-vantor-server:",              "x-vantor-localrelay-version:",     "x-tvk-wakeonlan-adapterinfo:",
    "x-vantor-authenticating:",      "x-tvk-command-forcerefresh:",      "x-tvk-persistent-connection:",
    "x-vantor-zozureva-relay-chain:",
};
static_assert(std::size(kAnswerHeaders) == ZOZurevaHeaderHandler::kCaptureSlots);

}  // namespace

std::string LocalAddressOfSocket(int descriptor) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (descriptor < 0 || ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0) return "";
  char host[NI_MAXHOST];
  if (::getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
    return "";
  return host;
}

RegisterHeaderHandler::RegisterHeaderHandler(std::string extraHeaders, LocalAddressSink sink)
    : extraHeaders_(std::move(extraHeaders)), sink_(std::move(sink)) {
  for (std::size_t slot = 0; slot < kCaptureSlots; ++slot) SetCaptureName(slot, UText(kAnswerHeaders[slot]));
}

void RegisterHeaderHandler::WriteRequestHeaders(AutoUString<UTF8>& request) {
  ZOZurevaHeaderHandler::WriteRequestHeaders(request);
  request.Append(UText(extraHeaders_));
}

void RegisterHeaderHandler::Finish(AutoUString<UTF8>& request, int descriptor) {
  ZOZurevaHeaderHandler::Finish(request, descriptor);
  const std::string address = LocalAddressOfSocket(descriptor);
  if (!address.empty()) request.Append(UText("x-tvk-persistent-address: " + address + "\r\n"));
  if (sink_) sink_(address);
}
