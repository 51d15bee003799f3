// IPAddress: the one value that carries an IPv4 or IPv6 address through the system (inspector
// values, relay lists, socket addresses, records), with its text forms, masks and prefixes,
// ordering and byte forms. IPv4 sits in the last four of the sixteen address bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/exceptions/debuggable_exception.h"
#include "platform/text_range.h"
#include "text/strings/auto_ustring.h"

struct sockaddr;

// A text is not an address (raising parses).
struct NotAnIPAddress : DebuggableException {};
// A prefix length beyond 32 or 128 given to the strict mask operation.
struct NotAValidPrefixLength : DebuggableException {};

// Which address families are tried, and in which order.
enum AddressFamilyMode : unsigned {
  IPv4ThenIPv6 = 0,
  IPv6ThenIPv4 = 1,
  IPv6Only = 2,
  IPv4Only = 3,
};

// The printed form of an address: at most 60 characters, NUL-terminated.
class IPAddressText {
 public:
  static constexpr std::size_t Capacity = 60;

  // Raises DataOverflow when the text would pass its capacity.
  void Append(char c);
  void Append(UText text);

  std::size_t Length() const { return length_; }
  const char* CString() const { return text_; }
  UText Text() const { return UText(text_, length_); }
  std::string ToStdString() const { return std::string(text_, length_); }

 private:
  std::uint32_t length_ = 0;
  char text_[Capacity + 1] = {};
};

struct IPAddress {
  static constexpr std::size_t ZoneCapacity = 10;

  std::uint8_t isIPv6 = 0;
  std::uint8_t valid = 0;
  std::uint8_t address[16] = {};
  // NUL-padded; a zone of exactly ten bytes has no terminator.
  char zone[ZoneCapacity] = {};

  bool IsValid() const { return valid != 0; }
  bool IsIPv6() const { return isIPv6 != 0; }
  UText Zone() const;
  // The address part: the last four bytes for IPv4, all sixteen for IPv6.
  const std::uint8_t* Part() const { return isIPv6 ? address : address + 12; }
  std::uint8_t* Part() { return isIPv6 ? address : address + 12; }
  std::size_t PartSize() const { return isIPv6 ? 16 : 4; }

  static IPAddress V4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);
  // Sixteen bytes in network order, and an optional zone (truncated to ten bytes).
  static IPAddress V6(const std::uint8_t (&bytes)[16], UText zone = UText());

  // Parsing. The raising forms raise NotAnIPAddress; the others return the invalid value.
  // An empty text raises, or (non-raising) gives the valid address 0.0.0.0.
  static IPAddress FromText(const AutoUString<UTF8>& text);
  static IPAddress ParseText(UText text);
  static IPAddress FromRange(UText text);
  static IPAddress Parse(UText text);
  static bool IsAddressText(UText text);

  // Styles: 0 four digits per group; 1 minimal digits with the last 32 bits dotted;
  // 2 compressed; 3 compressed with the last 32 bits dotted; 4 minimal digits.
  // A separator or zone separator of 0 means the usual one ('.' or ':', and '%').
  static IPAddressText Format(const IPAddress& address, bool forceIPv6 = false, int style = 2,
                              char separator = 0, bool withZone = false, char zoneSeparator = 0);

  // AF_INET and AF_INET6 socket addresses; a non-zero scope identifier becomes the zone.
  static IPAddress FromSocketAddress(const sockaddr* address);
  static bool MapToIPv6(IPAddress& address);
  static bool UnmapIPv4(IPAddress& address);
  static IPAddress Loopback(unsigned familyMode);
  static bool IsLoopback(const IPAddress& address);

  static IPAddress PrefixMask(const IPAddress& address, unsigned prefixLength, bool strict);
  static unsigned PrefixLength(const IPAddress& mask);
  static IPAddress ApplyPrefixMask(const IPAddress& address, const IPAddress& mask, bool invert);
  static IPAddress MaskedByPrefix(const IPAddress& address, unsigned prefixLength, bool invert);
  static IPAddress ApplyHostMask(const IPAddress& address, const IPAddress& mask, bool invert);
  static IPAddress BroadcastAddress(const IPAddress& address, const IPAddress& mask,
                                    std::uint8_t scope, std::uint8_t group);
  static std::uint32_t InvertedLow32(const IPAddress& address);
  // Adds `amount` to the last address byte with carry; returns the address part.
  static MutableUText AddToLowBytes(IPAddress& address, std::uint8_t amount);

  static bool Equals(const IPAddress& a, const IPAddress& b);
  static bool Less(const IPAddress& a, const IPAddress& b);
  friend bool operator==(const IPAddress& a, const IPAddress& b) { return Equals(a, b); }
  friend bool operator<(const IPAddress& a, const IPAddress& b) { return Less(a, b); }

  // Byte forms. Each write copies as much as fits and returns the rest of the output; each
  // read expects enough input and returns the rest of it.
  static MutableUText WriteBytes(MutableUText output, const IPAddress& address);
  // 4 bytes when `address` is IPv4, 16 when it is IPv6.
  static UText ReadBytes(UText input, IPAddress& address);
  // Always the sixteen address bytes.
  static MutableUText Write16Bytes(MutableUText output, const IPAddress& address);
  // Sixteen bytes, IPv4 when the first twelve are zero.
  static UText Read16Bytes(UText input, IPAddress& address);
  static constexpr std::size_t RecordSize = 26;
  // Sixteen address bytes and the ten zone bytes.
  static MutableUText WriteRecord(MutableUText output, const IPAddress& address);
  // IPv4 when the first twelve bytes are zero and the zone is empty.
  static UText ReadRecord(UText input, IPAddress& address);
};

// "127.0.0.1", or "::1" ("[::1]" bracketed) for the IPv6-first modes.
const char* LoopbackAddressText(unsigned familyMode, bool bracketed);
