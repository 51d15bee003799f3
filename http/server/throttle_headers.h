// What a client asks of the pacing of its response, read from its request headers, and the
// short list of header lines the server puts at the top of every response.
#pragma once

#include <cstdint>
#include <string>

#include "http/server/http_header_table.h"
#include "http/server/http_server_config.h"
#include "platform/net/ip_address.h"

struct DynamicThrottleRequest {
  bool enabled = false;
  std::uint64_t maximumBytesPerSecond = 0;
  std::uint64_t minimumBytesPerSecond = 0;
  std::uint8_t percentage = 0;
};

struct ThrottleRequest {
  std::uint64_t downloadBytesPerSecond = 0;
  std::string group;
  DynamicThrottleRequest dynamic;
};

// The whole text as an unsigned 64-bit decimal; anything else (sign, blanks, overflow) is 0.
std::uint64_t HeaderDecimal(UText value);

ThrottleRequest ParseThrottleHeaders(const HTTPHeaderTable& headers, const IPAddress& peer);

inline constexpr std::size_t kPreludeCapacity = 256;
// Appends the prelude lines, never past kPreludeCapacity bytes; `nowSeconds` since 1970.
void WritePrelude(std::string& prelude, const HTTPServerConfig& config, const ThrottleRequest& throttle,
                  std::int64_t nowSeconds);

// The security headers every response carries.
void AddSecurityHeaders(HTTPHeaderTable& headers, const HTTPServerConfig& config);
