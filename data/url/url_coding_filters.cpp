// The percent-coding state machines.
#include "data/url/url_coding_filters.h"

#include "data/url/url_encoding.h"

namespace {

bool HasRoom(const MutableUText& output) { return output.begin < output.end; }

// A byte the decoder owes without having checked for room first.
void Put(MutableUText& output, char c) {
  if (!HasRoom(output)) throw DataOverflow();
  *output.begin++ = c;
}

bool IsHex(char c) { return HexDigitSet().Contains(c); }

// Both arguments must have passed IsHex. '4' and '1' give 4 * 16 + 1 = 65, the byte 'A'.
char EscapedByte(char high, char low) {
  return static_cast<char>(HexDigitValue(static_cast<unsigned char>(high)) * 16 +
                           HexDigitValue(static_cast<unsigned char>(low)));
}

}  // namespace

// The state counts the digits still owed. The first block falls through into the second, so one
// call can write both; if room runs out, the state says which digit comes next. For 0xE9 that is
// 'e', then '9'.
bool URLEncoder::WritePending(MutableUText& output) {
  if (state_ == 2) {
    if (!HasRoom(output)) return false;
    *output.begin++ = HexDigitCharacter(pending_ >> 4);
    state_ = 1;
  }
  if (state_ == 1) {
    if (!HasRoom(output)) return false;
    *output.begin++ = HexDigitCharacter(pending_ & 15);
    state_ = 0;
  }
  return true;
}

void URLEncoder::Filter(UText& input, MutableUText& output) {
  // Digits owed from an earlier call must come out before new input is read, or they would land
  // behind later bytes.
  if (!WritePending(output)) return;
  while (input.begin < input.end) {
    // Room is checked before a byte is consumed, so a full output leaves that byte in the input
    // for the next call.
    if (!HasRoom(output)) return;
    const char c = *input.begin++;
    if (set_->Contains(c)) {
      *output.begin++ = c;
      continue;
    }
    *output.begin++ = '%';
    // The input byte is already consumed, so its digits exist only in pending_ until written.
    // Unsigned storage keeps the shift by 4 within 0 to 15.
    pending_ = static_cast<std::uint8_t>(c);
    state_ = 2;
    if (!WritePending(output)) return;
  }
}

// Each pass runs one state, and each return leaves state_ and held_ ready for the next call to go
// on from the same place.
void URLDecoder::Filter(UText& input, MutableUText& output) {
  for (;;) {
    switch (state_) {
      case 0:
        while (input.begin < input.end && HasRoom(output)) {
          const char c = *input.begin++;
          if (c == '%') {
            state_ = 1;
            // This leaves only the inner while loop. The test of state_ below then tells a started
            // escape from exhausted input or room.
            break;
          }
          *output.begin++ = c;
        }
        if (state_ == 0) return;
        break;
      case 1:
        if (input.begin >= input.end) return;
        // The byte is looked at but not consumed, since it may itself start an escape: "%%41"
        // decodes to "%A".
        if (!IsHex(*input.begin)) {
          Put(output, '%');
          state_ = 0;
          break;
        }
        held_ = *input.begin++;
        state_ = 2;
        break;
      case 2:
        if (input.begin >= input.end) return;
        if (IsHex(*input.begin)) {
          Put(output, EscapedByte(held_, *input.begin++));
          state_ = 0;
          break;
        }
        // A broken escape owes two bytes, '%' and the held digit. If only the first fits, state 3
        // keeps the digit for the next call. The byte that broke the escape stays in the input and
        // is read afresh: "%4z" comes out as "%4z".
        Put(output, '%');
        if (!HasRoom(output)) {
          state_ = 3;
          return;
        }
        *output.begin++ = held_;
        state_ = 0;
        break;
      default:  // 3
        if (!HasRoom(output)) return;
        *output.begin++ = held_;
        state_ = 0;
        break;
    }
  }
}

void URLDecoder::Finish(MutableUText& output) {
  // The state is cleared at the end of the body, so this runs at most once. With no room at all,
  // the escape stays open and IsStreamEnd() stays false.
  while (state_ != 0 && HasRoom(output)) {
    if (state_ == 1) {
      *output.begin++ = '%';
    } else if (state_ == 2) {
      *output.begin++ = '%';
      Put(output, held_);
    } else {
      *output.begin++ = held_;
    }
    state_ = 0;
  }
}

AutoUString<UTF8> URLDecoder::DecodeAll(UText bytes) {
  const auto length = static_cast<std::uint32_t>(bytes.Length());
  if (length == 0) return {};
  // Decoding never lengthens text, so the input length is enough room; SetEnd then cuts the unused
  // tail. "a%41" reserves 4 bytes and keeps 2.
  AutoUString<UTF8> output(length, length);
  MutableUText room(output.begin(), length);
  URLDecodeRange(bytes, room);
  output.SetEnd(room.begin);
  return output;
}
