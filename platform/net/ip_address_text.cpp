// The text forms of IPAddress: one parser for dotted IPv4, IPv6 (with "::", a dotted tail and
// a "%zone") behind the four parse entry points, and the printer of the five styles. The
// parser reads back every form the printer writes, "::" standing for one zero group included.
#include <cstring>

#include "platform/ascii.h"
#include "platform/net/ip_address.h"

void IPAddressText::Append(char c) {
  if (length_ >= Capacity) throw DataOverflow();
  text_[length_++] = c;
  text_[length_] = 0;
}

void IPAddressText::Append(UText text) {
  for (const char* p = text.begin; p < text.end; ++p) Append(*p);
}

namespace {

bool IsSeparator(char c) { return c == '.' || c == ':'; }

// The core parse; false for any text that is not an address.
bool ParseAddress(UText text, IPAddress& result) {
  result = IPAddress();
  if ((text.begin == nullptr) != (text.end == nullptr) || text.end < text.begin) return false;

  const char* p = text.begin;
  const char* end = text.end;
  UText zone;
  if (const char* percent = static_cast<const char*>(std::memchr(p, '%', text.Length()))) {
    zone = UText(percent + 1, end);
    end = percent;
  }

  std::uint16_t words[8] = {};
  int wordCount = 0;
  int elisionAt = -1;  // the word index where "::" stands
  std::uint8_t octets[4] = {};
  int octetCount = 0;

  if (end - p >= 2 && p[0] == ':' && p[1] == ':') {
    elisionAt = 0;
    p += 2;
  } else if (p < end && p[0] == ':') {
    // A single leading colon ends an implied zero group.
    words[wordCount++] = 0;
    ++p;
  }
  char before = elisionAt == 0 || wordCount ? ':' : 0;

  while (p < end) {
    const char* groupEnd = p;
    while (groupEnd < end && !IsSeparator(*groupEnd)) {
      if (!HexDigitSet().Contains(*groupEnd)) return false;
      ++groupEnd;
    }
    char after = groupEnd < end ? *groupEnd : 0;
    if (groupEnd == p) return false;

    if (before == '.' || after == '.') {
      if (after == ':' || octetCount == 4) return false;
      unsigned value = 0;
      for (const char* q = p; q < groupEnd; ++q) {
        if (!DigitSet().Contains(*q)) return false;
        value = value * 10 + static_cast<unsigned>(*q - '0');
        if (value > 255) return false;
      }
      octets[octetCount++] = static_cast<std::uint8_t>(value);
      if (wordCount > 6) return false;
    } else {
      if (wordCount == 8) return false;
      unsigned value = 0;
      for (const char* q = p; q < groupEnd; ++q) {
        value = value * 16 + HexDigitValue(static_cast<unsigned char>(*q));
        if (value > 0xFFFF) return false;
      }
      words[wordCount++] = static_cast<std::uint16_t>(value);
    }

    p = groupEnd;
    if (p == end) break;
    ++p;
    before = after;
    if (after == ':' && p < end && *p == ':') {
      if (elisionAt >= 0) return false;
      elisionAt = wordCount;
      ++p;
      if (p == end) break;
    } else if (p == end) {
      return false;  // a trailing single separator
    }
  }

  if (wordCount == 0 && elisionAt < 0) {
    if (octetCount != 4) return false;
    result = IPAddress::V4(octets[0], octets[1], octets[2], octets[3]);
    return true;
  }
  if (octetCount != 0 && octetCount != 4) return false;
  int needed = octetCount ? 6 : 8;
  if (elisionAt < 0 ? wordCount != needed : wordCount >= needed) return false;

  std::uint8_t bytes[16] = {};
  int tail = elisionAt < 0 ? 0 : wordCount - elisionAt;
  int head = wordCount - tail;
  for (int i = 0; i < wordCount; ++i) {
    int slot = i < head ? i : needed - tail + (i - head);
    bytes[2 * slot] = static_cast<std::uint8_t>(words[i] >> 8);
    bytes[2 * slot + 1] = static_cast<std::uint8_t>(words[i]);
  }
  if (octetCount) std::memcpy(bytes + 12, octets, 4);
  result = IPAddress::V6(bytes, zone);
  return true;
}

bool IsEmptyText(UText text) { return text.IsEmpty() || *text.begin == 0; }

IPAddress ParseRaising(UText text) {
  IPAddress r;
  if (IsEmptyText(text) || !ParseAddress(text, r)) throw NotAnIPAddress();
  return r;
}

IPAddress ParseQuietly(UText text) {
  IPAddress r;
  bool malformed = (text.begin == nullptr) != (text.end == nullptr) || text.end < text.begin;
  if (!malformed && IsEmptyText(text)) return IPAddress::V4(0, 0, 0, 0);
  if (!ParseAddress(text, r)) return IPAddress();
  return r;
}

void AppendDecimal(IPAddressText& out, unsigned value) {
  char digits[3];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value);
  while (n) out.Append(digits[--n]);
}

void AppendHexGroup(IPAddressText& out, unsigned value, bool fourDigits) {
  bool started = fourDigits;
  for (int shift = 12; shift >= 0; shift -= 4) {
    unsigned digit = (value >> shift) & 0xF;
    if (digit || shift == 0) started = true;
    if (started) out.Append(HexDigitCharacter(digit));
  }
}

void AppendDotted(IPAddressText& out, const std::uint8_t* four, char separator) {
  for (int i = 0; i < 4; ++i) {
    if (i) out.Append(separator);
    AppendDecimal(out, four[i]);
  }
}

}  // namespace

IPAddress IPAddress::FromText(const AutoUString<UTF8>& text) { return ParseRaising(text.AsUText()); }
IPAddress IPAddress::ParseText(UText text) { return ParseRaising(text); }
IPAddress IPAddress::FromRange(UText text) { return ParseQuietly(text); }
IPAddress IPAddress::Parse(UText text) { return ParseQuietly(text); }
bool IPAddress::IsAddressText(UText text) { return ParseQuietly(text).IsValid(); }

IPAddressText IPAddress::Format(const IPAddress& a, bool forceIPv6, int style, char separator, bool withZone,
                                char zoneSeparator) {
  IPAddressText out;
  if (!a.IsIPv6() && !forceIPv6) {
    AppendDotted(out, a.address + 12, separator ? separator : '.');
    return out;
  }

  bool plain = separator == 0 || separator == ':';
  char sep = separator ? separator : ':';
  bool compress = plain && (style == 2 || style == 3);
  bool dotted = plain && (style == 1 || style == 3);
  int groups = dotted ? 6 : 8;
  unsigned words[8];
  for (int i = 0; i < 8; ++i) words[i] = (unsigned{a.address[2 * i]} << 8) | a.address[2 * i + 1];

  int runStart = -1, runLength = 0;
  if (compress) {
    for (int i = 0; i < groups;) {
      if (words[i] != 0) {
        ++i;
        continue;
      }
      int j = i;
      while (j < groups && words[j] == 0) ++j;
      if (j - i > runLength) runStart = i, runLength = j - i;
      i = j;
    }
  }

  auto appendGroups = [&](int from, int to) {
    for (int i = from; i < to; ++i) {
      if (i > from) out.Append(sep);
      AppendHexGroup(out, words[i], style == 0);
    }
  };
  bool endsWithElision = false;
  if (runStart < 0) {
    appendGroups(0, groups);
  } else {
    appendGroups(0, runStart);
    out.Append(sep);
    out.Append(sep);
    appendGroups(runStart + runLength, groups);
    endsWithElision = runStart + runLength == groups;
  }
  if (dotted) {
    if (!endsWithElision) out.Append(sep);
    AppendDotted(out, a.address + 12, '.');
  }
  if (withZone && !a.Zone().IsEmpty()) {
    out.Append(zoneSeparator ? zoneSeparator : '%');
    out.Append(a.Zone());
  }
  return out;
}
