// The IPv4 routing table as the kernel's MIB2 statistics give it through the ARP device:
// SolarisMIB2Iterator speaks the management protocol and hands out one group at a time;
// SolarisMIB2_IPV4RouteIterator keeps the route groups, learns the size of one route entry
// from the IP group and walks the entries; ReadIPv4Routes turns them into route records.
// Everything is read afresh on each call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/sys/mib2_stream.h"
#include "platform/text_range.h"

class SolarisMIB2Iterator {
 public:
  struct Error {};
  struct FailureWithErrno : Error {
    explicit FailureWithErrno(int e) : error(e) {}
    int error;
  };
  struct MIB_FDOpenFailed : FailureWithErrno {
    using FailureWithErrno::FailureWithErrno;
  };
  struct PutmsgFailed : FailureWithErrno {
    using FailureWithErrno::FailureWithErrno;
  };
  struct FirstGetmsgReturnedError : FailureWithErrno {
    using FailureWithErrno::FailureWithErrno;
  };
  struct SecondGetmsgReturnedError : FailureWithErrno {
    using FailureWithErrno::FailureWithErrno;
  };
  // No group is available.
  struct Invalid : Error {};
  // The kernel refused the request.
  struct GetmsgSentErrorAck : Error {};
  // A reply that is neither a successful acknowledgement nor a refusal, or too short.
  struct GetmsgErrorResponse : Error {
    GetmsgErrorResponse(int r, int length, int primitive, int flags)
        : result(r), controlLength(length), primitiveType(primitive), managementFlags(flags) {}
    int result;
    int controlLength;
    int primitiveType;
    int managementFlags;
  };

  static constexpr std::size_t ControlBufferSize = 512;

  SolarisMIB2Iterator(std::uint32_t level, std::uint32_t name, std::uint32_t length,
                      const StreamDeviceSource& devices = CurrentStreamDeviceSource());
  SolarisMIB2Iterator(const SolarisMIB2Iterator&) = delete;
  SolarisMIB2Iterator& operator=(const SolarisMIB2Iterator&) = delete;

  // Sends the request and reads the first group; afterwards a group is available or the
  // reply stream has ended.
  void Open(std::uint32_t level, std::uint32_t name, std::uint32_t length);
  // The next group in place of the current one, or the end.
  void ReadNextGroup();

  bool HasGroup() const { return hasGroup_; }
  std::uint32_t Level() const { return level_; }
  std::uint32_t Name() const { return name_; }
  const std::vector<char>& Data() const { return data_; }

 private:
  const StreamDeviceSource& devices_;
  std::unique_ptr<StreamDevice> device_;
  char control_[ControlBufferSize] = {};
  std::uint32_t level_ = 0;
  std::uint32_t name_ = 0;
  std::vector<char> data_;
  bool hasGroup_ = false;
};

class SolarisMIB2_IPV4RouteIterator {
 public:
  struct Error {};
  struct Invalid : Error {};
  struct NoIPRouteEntrySizeInfo : Error {};
  struct BadIPRouteEntrySizeInfo : Error {};
  struct BadMIBRouteDataSize : Error {};

  void Reset();
  // Reads the whole table; on return the iterator is on the first entry, or holds none.
  void Load(const StreamDeviceSource& devices = CurrentStreamDeviceSource());
  bool IsValid() const;
  // The current entry's bytes; Invalid when the iterator is not valid.
  UText Current() const;
  void Next();

 private:
  bool valid_ = false;
  std::uint32_t entrySize_ = 0;
  std::vector<std::vector<char>> groups_;
  std::uint32_t groupIndex_ = 0;
  const char* current_ = nullptr;
};

namespace RouteFlag {
inline constexpr std::uint32_t Up = 1u << 0;
inline constexpr std::uint32_t Gateway = 1u << 1;
inline constexpr std::uint32_t Host = 1u << 2;
inline constexpr std::uint32_t Dynamic = 1u << 3;
inline constexpr std::uint32_t Modified = 1u << 4;
inline constexpr std::uint32_t Broadcast = 1u << 5;
inline constexpr std::uint32_t Local = 1u << 6;
inline constexpr std::uint32_t Multiroute = 1u << 7;
inline constexpr std::uint32_t SetSource = 1u << 8;
inline constexpr std::uint32_t Reject = 1u << 9;
inline constexpr std::uint32_t Blackhole = 1u << 10;
inline constexpr std::uint32_t Default = 1u << 11;
inline constexpr std::uint32_t Loopback = 1u << 12;
inline constexpr std::uint32_t Prefix = 1u << 13;
inline constexpr std::uint32_t Cache = 1u << 14;
inline constexpr std::uint32_t Static = 1u << 15;
inline constexpr std::uint32_t Private = 1u << 16;
}  // namespace RouteFlag

struct IPv4RouteRecord {
  // Addresses in network byte order.
  std::uint8_t destination[4] = {};
  std::uint8_t gateway[4] = {};
  std::uint8_t mask[4] = {};
  std::string interfaceName;
  std::uint32_t referenceCount = 0;
  // Inbound plus outbound packets.
  std::uint32_t useCount = 0;
  // RouteFlag bits.
  std::uint32_t flags = 0;

  // The record of one route entry (at least the minimum entry size).
  static IPv4RouteRecord FromEntry(UText entry);
};

// Every route; `routes` is replaced only when the whole table was read.
void ReadIPv4Routes(std::vector<IPv4RouteRecord>& routes,
                    const StreamDeviceSource& devices = CurrentStreamDeviceSource());
