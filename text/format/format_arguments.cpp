// Numbers rendered as argument texts: decimal digits, no grouping, no leading zeros.
#include <cstdint>

#include "text/format/format_message.h"
#include "text/strings/stream_transcoder.h"
#include "text/strings/ustring_builder.h"

namespace {

// The digits of `value`, written backwards from the end of `buffer`; their start.
char* DecimalDigits(std::uint64_t value, char* end) {
  char* p = end;
  do {
    *--p = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return p;
}

}  // namespace

AutoUString<UTF8> UInt64ToAutoUString(std::uint64_t value) {
  char buffer[20];
  char* end = buffer + sizeof buffer;
  return AutoUString<UTF8>(UText(DecimalDigits(value, end), end));
}

AutoUString<UTF8> Int64ToAutoUString(std::int64_t value) {
  char buffer[21];
  char* end = buffer + sizeof buffer;
  // The magnitude as unsigned, so the most negative value has one too.
  const std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  char* begin = DecimalDigits(magnitude, end);
  if (value < 0) *--begin = '-';
  return AutoUString<UTF8>(UText(begin, end));
}

AutoUString<UTF8> UInt64ToText(std::uint64_t value) {
  char buffer[20];
  char* end = buffer + sizeof buffer;
  return AsciiToAutoUString(UText(DecimalDigits(value, end), end));
}

AutoUString<UTF8> AsciiToAutoUString(UText ascii) {
  UStringBuilder<UTF8> builder(static_cast<std::uint32_t>(4 * ascii.Length()));
  StreamTranscoder<UTF8, USAscii> transcoder(builder.AsReceiver());
  UTextReceiver<USAscii>& receiver = transcoder.AsReceiver();
  receiver.Begin(USAscii());
  receiver.Receive(ascii);
  receiver.End();
  return builder.Text().Take();
}
