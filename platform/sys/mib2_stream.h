// The STREAMS management interface of the ARP device, through which the IPv4 routing table is
// read: a management request for the MIB2 statistics is put, and the device answers with one
// group after another (a control part naming the group, a data part with its records), ended
// by an acknowledgement without data. Every field is a 32-bit big-endian word, as the target
// platform stores them.
//
// StreamDevice is the device as getmsg and putmsg see it. On Linux the netlink stand-in builds
// the IP group and the route group from an rtnetlink dump of the main and local IPv4 tables;
// RecordedStreamDevices replays replies that tests record.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Mib2 {
// Primitives and management flags of the transport provider interface.
inline constexpr std::uint32_t OptionManagementRequest = 9;  // T_SVR4_OPTMGMT_REQ
inline constexpr std::uint32_t OptionManagementAck = 22;     // T_OPTMGMT_ACK
inline constexpr std::uint32_t ErrorAck = 18;                // T_ERROR_ACK
inline constexpr std::uint32_t Current = 0x80;               // T_CURRENT
inline constexpr std::uint32_t Success = 0x20;               // T_SUCCESS

inline constexpr std::size_t RequestSize = 28;
// The acknowledgement header, then the option header {level, name, length} at 16.
inline constexpr std::size_t AckHeaderSize = 16;
inline constexpr std::size_t ControlSize = 28;
inline constexpr std::size_t PrimitiveOffset = 0;
inline constexpr std::size_t ManagementFlagsOffset = 12;
inline constexpr std::size_t LevelOffset = 16;
inline constexpr std::size_t NameOffset = 20;
inline constexpr std::size_t LengthOffset = 24;

inline constexpr std::uint32_t IPLevel = 0x104;  // MIB2_IP
inline constexpr std::uint32_t IPGroup = 0;
inline constexpr std::uint32_t IPRouteGroup = 21;  // MIB2_IP_ROUTE

// The IP group: its minimum size and where it gives the size of one route entry.
inline constexpr std::size_t IPGroupMinimumSize = 168;
inline constexpr std::size_t RouteEntrySizeOffset = 80;
inline constexpr std::uint32_t MinimumRouteEntrySize = 156;

// Fields of a route entry, by byte offset.
inline constexpr std::size_t DestinationOffset = 0;
inline constexpr std::size_t InterfaceNameLengthOffset = 4;
inline constexpr std::size_t InterfaceNameOffset = 8;
inline constexpr std::size_t InterfaceNameCapacity = 32;
inline constexpr std::size_t NextHopOffset = 56;
inline constexpr std::size_t MaskOffset = 72;
inline constexpr std::size_t ReferenceCountOffset = 88;
inline constexpr std::size_t KindOffset = 100;
inline constexpr std::size_t OutboundPacketsOffset = 104;
inline constexpr std::size_t InboundPacketsOffset = 108;
inline constexpr std::size_t RouteFlagsOffset = 112;

// Kinds of routing entry (a bit set).
inline constexpr std::uint32_t KindBroadcast = 0x1;
inline constexpr std::uint32_t KindDefault = 0x2;
inline constexpr std::uint32_t KindLocal = 0x4;
inline constexpr std::uint32_t KindLoopback = 0x8;
inline constexpr std::uint32_t KindPrefix = 0x10;
inline constexpr std::uint32_t KindCache = 0x20;
inline constexpr std::uint32_t KindInterface = 0x80;
inline constexpr std::uint32_t KindHost = 0x100;

// Route flags.
inline constexpr std::uint32_t RouteUp = 0x1;
inline constexpr std::uint32_t RouteGateway = 0x2;
inline constexpr std::uint32_t RouteReject = 0x8;
inline constexpr std::uint32_t RouteDynamic = 0x10;
inline constexpr std::uint32_t RouteModified = 0x20;
inline constexpr std::uint32_t RouteStatic = 0x800;
inline constexpr std::uint32_t RouteBlackhole = 0x1000;
inline constexpr std::uint32_t RoutePrivate = 0x2000;
inline constexpr std::uint32_t RouteMultiroute = 0x10000;
inline constexpr std::uint32_t RouteSetSource = 0x20000;

// getmsg results.
inline constexpr int MoreControl = 1;  // MORECTL
inline constexpr int MoreData = 2;     // MOREDATA

std::uint32_t ReadWord(const char* bytes);
void WriteWord(char* bytes, std::uint32_t value);

// The control part of an acknowledgement or refusal.
std::string Control(std::uint32_t primitive, std::uint32_t managementFlags, std::uint32_t level, std::uint32_t name,
                    std::uint32_t length);

// One route entry's fields; the addresses in network byte order.
struct RouteEntryFields {
  std::uint8_t destination[4] = {};
  std::string interfaceName;
  std::uint8_t nextHop[4] = {};
  std::uint8_t mask[4] = {};
  std::uint32_t referenceCount = 0;
  std::uint32_t kind = 0;
  std::uint32_t outboundPackets = 0;
  std::uint32_t inboundPackets = 0;
  std::uint32_t flags = 0;
};
// The entry in `entrySize` bytes (at least the minimum), unused fields zero.
std::string RouteEntry(const RouteEntryFields& fields, std::size_t entrySize = MinimumRouteEntrySize);
// An IP group of `size` bytes giving `entrySize`.
std::string IPGroupData(std::uint32_t entrySize, std::size_t size = IPGroupMinimumSize);
}  // namespace Mib2

// The strbuf of getmsg and putmsg: a length of -1 means no such part.
struct StreamBuffer {
  int maxLength = 0;
  int length = 0;
  char* buffer = nullptr;
};

class StreamDevice {
 public:
  virtual ~StreamDevice() = default;
  // putmsg: 0, or -1 with the error number in `error`.
  virtual int PutMessage(const StreamBuffer* control, const StreamBuffer* data, int flags, int& error) = 0;
  // getmsg: 0, or Mib2::MoreControl and Mib2::MoreData for what is left, or -1 with `error`.
  virtual int GetMessage(StreamBuffer* control, StreamBuffer* data, int* flags, int& error) = 0;
};

class StreamDeviceSource {
 public:
  virtual ~StreamDeviceSource() = default;
  // The device opened for reading and writing, or null with the error number.
  virtual std::unique_ptr<StreamDevice> Open(const std::string& path, int& error) const = 0;
};

// A device whose replies wait in a queue: getmsg hands out each message's control and data
// parts as far as the caller's buffers take them; an empty queue gives no parts at all.
class QueuedStreamDevice : public StreamDevice {
 public:
  struct Message {
    std::string control;
    std::string data;
  };
  int GetMessage(StreamBuffer* control, StreamBuffer* data, int* flags, int& error) override;

 protected:
  std::deque<Message> replies_;
};

// "/dev/arp" answered from rtnetlink: the IP group, one route group with every route of the
// main and local IPv4 tables, and the final acknowledgement. Opening fails as the netlink
// socket does.
class NetlinkArpDevices : public StreamDeviceSource {
 public:
  std::unique_ptr<StreamDevice> Open(const std::string& path, int& error) const override;
};
// The same device over a route socket already open (tests pass one end of a socket pair that
// plays the kernel); it owns and closes `fd`. A dump that a change of the table interrupts is
// read again, a few times at most; then the put fails with EAGAIN.
std::unique_ptr<StreamDevice> NetlinkArpDeviceOver(int fd);

// Replays `replies` after any put. `openError`, `putErrors` (one per call, in order, then
// success) and `getErrors` (by the 0-based number of the getmsg call) inject failures; each
// put's control bytes are kept in `requests`.
class RecordedStreamDevices : public StreamDeviceSource {
 public:
  std::vector<QueuedStreamDevice::Message> replies;
  int openError = 0;
  std::vector<int> putErrors;
  std::map<int, int> getErrors;
  std::shared_ptr<std::vector<std::string>> requests = std::make_shared<std::vector<std::string>>();

  std::unique_ptr<StreamDevice> Open(const std::string& path, int& error) const override;
};

// The system's devices, unless a ScopedSource<StreamDeviceSource> put others in place.
const StreamDeviceSource& CurrentStreamDeviceSource();
