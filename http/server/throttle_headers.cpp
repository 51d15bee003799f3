/*
 * Reads a client's pacing wishes from its request headers and writes the first lines of the
 * response. The two meet in the dynamic enabled flag: set while parsing, it later decides,
 * together with the server's own setting, whether the prelude announces the back channel.
 */
#include "http/server/throttle_headers.h"

#include <algorithm>
#include <charconv>

#include "http/server/async_response_readers.h"

std::uint64_t HeaderDecimal(UText value) {
  std::uint64_t result = 0;
  if (value.IsEmpty() || *value.begin < '0' || *value.begin > '9') return 0;
  const auto [end, error] = std::from_chars(value.begin, value.end, result);
  // Parsing must use up the whole text: 12a stops at the a and gives 0, not 12.
  return error == std::errc() && end == value.end ? result : 0;
}

ThrottleRequest ParseThrottleHeaders(const HTTPHeaderTable& headers, const IPAddress& peer) {
  ThrottleRequest request;
  request.downloadBytesPerSecond = HeaderDecimal(headers.FirstValue("x-tvk-download-bytespersecond"));
  const UText group = headers.FirstValue("x-tvk-download-throttlegroup");
  if (UTextEqualsIgnoringCase(group, "ipaddress"))
    request.group = IPAddress::Format(peer).ToStdString();
  else
    request.group.assign(group.View());
  request.dynamic.enabled = HeaderDecimal(headers.FirstValue("x-tvk-dynamic-enabled")) != 0;
  request.dynamic.maximumBytesPerSecond = HeaderDecimal(headers.FirstValue("x-tvk-dynamic-maxbytespersecond"));
  request.dynamic.minimumBytesPerSecond = HeaderDecimal(headers.FirstValue("x-tvk-dynamic-minbytespersecond"));
  // The cap comes before the narrowing, as 300 cast straight to 8 bits would become 44.
  request.dynamic.percentage = static_cast<std::uint8_t>(
      std::min<std::uint64_t>(HeaderDecimal(headers.FirstValue("x-tvk-dynamic-percentage")), 100));
  return request;
}

void WritePrelude(std::string& prelude, const HTTPServerConfig& config, const ThrottleRequest& throttle,
                  std::int64_t nowSeconds) {
  const auto put = [&](std::string_view piece) {
    // A piece that does not fit is cut: with 250 bytes used, 6 more go in. The comparison keeps
    // the unsigned subtraction from wrapping when the prelude is already over capacity.
    const std::size_t room = kPreludeCapacity > prelude.size() ? kPreludeCapacity - prelude.size() : 0;
    prelude.append(piece.substr(0, room));
  };
  put("Date: ");
  put(ZeroZoneDateText(nowSeconds));
  put("\r\n");
  if (!config.useKeepAlive) put("Connection: close\r\n");
  if (config.sendBackChannel && throttle.dynamic.enabled) put("x-tvk-sendbackchannel: 1\r\n");
}

void AddSecurityHeaders(HTTPHeaderTable& headers, const HTTPServerConfig& config) {
  headers.Add("Strict-Transport-Security", "max-age=31536000; includeSubDomains");
  if (config.securityHeaders) {
    headers.Add("X-XSS-Protection", "1; mode=block");
    headers.Add("X-Content-Type-Options", "nosniff");
  }
}
