// The MIB2 byte layout, the queue that hands out replies as getmsg does, and the recorded
// device of tests.
#include "platform/sys/mib2_stream.h"

#include <algorithm>
#include <cstring>

#include "platform/sys/scoped_source.h"

namespace Mib2 {

// Builds and reads the big-endian messages of the MIB2 exchange and plays them back through a
// device. Control, RouteEntry and IPGroupData lay out the parts by fixed offsets. A put on the
// recorded device fills the reply queue, and successive gets drain it piece by piece, so a put
// must come before any reply is seen.
std::uint32_t ReadWord(const char* bytes) {
  // Unsigned bytes keep values of 0x80 and above from being sign-extended into the higher bits.
  // The bytes 00 00 01 04 read as 0x104.
  const auto* b = reinterpret_cast<const unsigned char*>(bytes);
  return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

void WriteWord(char* bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (24 - 8 * i));
}

std::string Control(std::uint32_t primitive, std::uint32_t managementFlags, std::uint32_t level, std::uint32_t name,
                    std::uint32_t length) {
  std::string control(ControlSize, '\0');
  WriteWord(&control[PrimitiveOffset], primitive);
  WriteWord(&control[4], 12);  // the option header's length and offset
  // The 12-byte option header starts right after the 16-byte acknowledgement header and ends at
  // 28, the whole control size.
  WriteWord(&control[8], static_cast<std::uint32_t>(AckHeaderSize));
  WriteWord(&control[ManagementFlagsOffset], managementFlags);
  WriteWord(&control[LevelOffset], level);
  WriteWord(&control[NameOffset], name);
  WriteWord(&control[LengthOffset], length);
  return control;
}

std::string RouteEntry(const RouteEntryFields& f, std::size_t entrySize) {
  // Built at no less than the minimum size so that each fixed-offset write stays inside, then cut
  // to entrySize at the end. A size of 100 thus yields an entry that stops just before the kind
  // field.
  std::string entry(std::max<std::size_t>(entrySize, MinimumRouteEntrySize), '\0');
  std::memcpy(&entry[DestinationOffset], f.destination, 4);
  // A name longer than 32 bytes is cut; the stored length, not a zero byte, marks its end.
  const std::size_t nameLength = std::min(f.interfaceName.size(), InterfaceNameCapacity);
  WriteWord(&entry[InterfaceNameLengthOffset], static_cast<std::uint32_t>(nameLength));
  std::memcpy(&entry[InterfaceNameOffset], f.interfaceName.data(), nameLength);
  std::memcpy(&entry[NextHopOffset], f.nextHop, 4);
  std::memcpy(&entry[MaskOffset], f.mask, 4);
  WriteWord(&entry[ReferenceCountOffset], f.referenceCount);
  WriteWord(&entry[KindOffset], f.kind);
  WriteWord(&entry[OutboundPacketsOffset], f.outboundPackets);
  WriteWord(&entry[InboundPacketsOffset], f.inboundPackets);
  WriteWord(&entry[RouteFlagsOffset], f.flags);
  entry.resize(entrySize);
  return entry;
}

std::string IPGroupData(std::uint32_t entrySize, std::size_t size) {
  // The same build-then-cut order: a group shorter than 84 bytes loses all or part of the entry
  // size word.
  std::string data(std::max(size, RouteEntrySizeOffset + 4), '\0');
  WriteWord(&data[RouteEntrySizeOffset], entrySize);
  data.resize(size);
  return data;
}

}  // namespace Mib2

int QueuedStreamDevice::GetMessage(StreamBuffer* control, StreamBuffer* data, int* flags, int&) {
  if (flags) *flags = 0;
  if (replies_.empty()) {
    if (control) control->length = -1;
    if (data) data->length = -1;
    return 0;
  }
  Message& message = replies_.front();
  // Takes as much of `part` as `buffer` holds; a part already taken whole is no part.
  auto take = [](std::string& part, StreamBuffer* buffer) {
    if (!buffer) return;
    if (part.empty()) {
      buffer->length = -1;
      return;
    }
    // A negative maxLength counts as no room. The part then stays queued and the caller sees
    // length 0, not -1.
    const std::size_t room = buffer->maxLength > 0 ? static_cast<std::size_t>(buffer->maxLength) : 0;
    const std::size_t n = std::min(room, part.size());
    if (n) std::memcpy(buffer->buffer, part.data(), n);
    buffer->length = static_cast<int>(n);
    part.erase(0, n);
  };
  take(message.control, control);
  take(message.data, data);
  // With 100 data bytes and a 40-byte buffer, three calls give 40, 40 and 20 bytes; the first two
  // return MoreData. A part whose buffer is null also stays and is reported as left.
  const int result = (message.control.empty() ? 0 : Mib2::MoreControl) | (message.data.empty() ? 0 : Mib2::MoreData);
  // The message leaves the queue only when both parts are used up, so the next call never mixes
  // two messages.
  if (!result) replies_.pop_front();
  return result;
}

namespace {

class RecordedStreamDevice : public QueuedStreamDevice {
 public:
  // Keeps a reference, so the source must outlive the devices it opens.
  explicit RecordedStreamDevice(const RecordedStreamDevices& source) : source_(source) {}

  int PutMessage(const StreamBuffer* control, const StreamBuffer*, int, int& error) override {
    // Each failing put uses up one error and returns before the request is recorded or the replies
    // are queued.
    if (puts_ < source_.putErrors.size()) {
      error = source_.putErrors[puts_++];
      return -1;
    }
    if (control && control->length > 0) source_.requests->emplace_back(control->buffer, control->length);
    // Replaces whatever an earlier put left unread, so each successful put replays from the start.
    replies_.assign(source_.replies.begin(), source_.replies.end());
    return 0;
  }
  int GetMessage(StreamBuffer* control, StreamBuffer* data, int* flags, int& error) override {
    // The counter advances on failed calls too. An injected failure leaves the queue alone, so the
    // next call continues where the last good one stopped.
    const auto injected = source_.getErrors.find(gets_++);
    if (injected != source_.getErrors.end()) {
      error = injected->second;
      return -1;
    }
    return QueuedStreamDevice::GetMessage(control, data, flags, error);
  }

 private:
  const RecordedStreamDevices& source_;
  std::size_t puts_ = 0;
  int gets_ = 0;
};

}  // namespace

std::unique_ptr<StreamDevice> RecordedStreamDevices::Open(const std::string&, int& error) const {
  if (openError) {
    error = openError;
    return nullptr;
  }
  // Every open starts with fresh counters and an empty queue, while the recorded requests gather
  // in the source's one list.
  return std::make_unique<RecordedStreamDevice>(*this);
}

const StreamDeviceSource& CurrentStreamDeviceSource() {
  static const NetlinkArpDevices running;
  return ScopedSource<StreamDeviceSource>::CurrentOr(running);
}
