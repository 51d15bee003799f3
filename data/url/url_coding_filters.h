// The streaming percent-coding filters. URLEncoder writes every byte outside its set as '%'
// and two lower-case hex digits; URLDecoder turns each valid escape back into its byte and
// passes malformed ones through unchanged. Both keep an escape that is split across calls.
#pragma once

#include <cstdint>

#include "platform/ascii.h"
#include "platform/memory/data_filter.h"
#include "text/strings/auto_ustring.h"

class URLEncoder : public DataFilter {
 public:
  // The caller keeps `set` alive.
  explicit URLEncoder(const CharacterSet& set) : set_(&set) {}

  void Filter(UText& input, MutableUText& output) override;
  bool IsStreamEnd() override { return state_ == 0; }
  void Finish(MutableUText& output) override { WritePending(output); }

 private:
  // Writes the pending hex digits as far as room allows; true when none are left.
  bool WritePending(MutableUText& output);

  const CharacterSet* set_;
  std::uint8_t pending_ = 0;
  // 0 nothing pending, 2 both digits pending, 1 the low digit pending.
  std::uint8_t state_ = 0;
};

class URLDecoder : public DataFilter {
 public:
  // Raises DataOverflow when called with no output room while an escape is open and the next
  // input completes or breaks it; call it with room.
  void Filter(UText& input, MutableUText& output) override;
  bool IsStreamEnd() override { return state_ == 0; }
  // Writes an escape left open at the end as it came in.
  void Finish(MutableUText& output) override;

  // The decoding of a whole range, an incomplete escape at its end passed through.
  static AutoUString<UTF8> DecodeAll(UText bytes);

 private:
  // 0 nothing pending; 1 a '%' consumed; 2 '%' and one hex digit consumed; 3 the held byte
  // waits for room.
  std::uint32_t state_ = 0;
  char held_ = 0;
};
