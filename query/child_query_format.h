// What travels inside the child-worker protocol between the agent and its query child: one
// request per relevance query (the query, the throttle's timing, the time limit and the
// inspector blacklist) and the response lines of its answers and failure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text_range.h"

struct ChildQueryRequest {
  std::string query;  // in the parse encoding
  std::uint32_t workTimeMs = 0;
  std::uint32_t sleepTimeMs = 0;
  std::uint32_t interruptionIntervalSeconds = 0;
  std::uint32_t timeLimitSeconds = 0;  // 0: no limit
  std::string blacklist;               // empty: the blacklist in force stays

  // Texts length-prefixed, numbers as unsigned 32 bits, least significant byte first.
  std::string Write() const;
  // NoMoreData when the bytes end inside a field.
  static ChildQueryRequest Read(UText bytes);
};

// A response is "\r\n", then an "A: " line for each answer and an "E: " line for a failure,
// each ending in "\r\n". Texts go out with "%" and the bytes below 0x20 as "%" and two hex
// digits, so that an answer holding a line break cannot pass for a line of its own.
namespace ChildQueryResponse {

inline constexpr std::string_view kLineBreak = "\r\n";

void AppendLine(std::string& response, UText tag, UText text);
// A line's text as it was before AppendLine escaped it.
std::string DecodeText(UText text);

}  // namespace ChildQueryResponse
