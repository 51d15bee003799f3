// The management protocol over the ARP device, the walk over the route groups and the
// conversion of route entries into records.
#include "inspectors/os/solaris_mib2.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/system_paths.h"

// A request goes out once on a stream device, and the replies come back as groups, each a control
// part that describes it and a data part that holds its bytes. SolarisMIB2Iterator keeps one group
// at a time; the constructor already reads the first, and ReadNextGroup replaces it until the
// closing acknowledgement. SolarisMIB2_IPV4RouteIterator copies the route groups out of that walk
// and steps through their entries. ReadIPv4Routes turns each entry into an IPv4RouteRecord and
// hands over the complete list or throws.
SolarisMIB2Iterator::SolarisMIB2Iterator(std::uint32_t level, std::uint32_t name, std::uint32_t length,
                                         const StreamDeviceSource& devices)
    : devices_(devices) {
  Open(level, name, length);
}

void SolarisMIB2Iterator::Open(std::uint32_t level, std::uint32_t name, std::uint32_t length) {
  // Cleared first, so that whatever throws below leaves an iterator without a group.
  hasGroup_ = false;
  int error = 0;
  std::unique_ptr<StreamDevice> device = devices_.Open(SystemPaths::Map("/dev/arp"), error);
  // The earlier device is released even when the new one could not be opened, so no replies to an
  // old request can be read later.
  device_.reset();
  if (!device) throw MIB_FDOpenFailed(error);
  device_ = std::move(device);

  std::memset(control_, 0, sizeof control_);
  // The header fills bytes 0 to 15 and the option bytes 16 to 27, which is what the offset 16 and
  // the length 12 announce.
  Mib2::WriteWord(control_ + 0, Mib2::OptionManagementRequest);
  Mib2::WriteWord(control_ + 4, 12);  // option length
  Mib2::WriteWord(control_ + 8, 16);  // option offset
  Mib2::WriteWord(control_ + 12, Mib2::Current);
  Mib2::WriteWord(control_ + 16, level);
  Mib2::WriteWord(control_ + 20, name);
  Mib2::WriteWord(control_ + 24, length);
  StreamBuffer request{static_cast<int>(sizeof control_), static_cast<int>(Mib2::RequestSize), control_};
  // A signal can interrupt the call before the message is sent; it is then sent again. Other
  // errors end the request.
  while (device_->PutMessage(&request, nullptr, 0, error) < 0) {
    if (error != EINTR) throw PutmsgFailed(error);
  }
  // Set only to pass the check in ReadNextGroup, which clears it at once and sets it again when a
  // group has arrived.
  hasGroup_ = true;
  ReadNextGroup();
}

void SolarisMIB2Iterator::ReadNextGroup() {
  if (!hasGroup_) throw Invalid();
  // Stays false through every throw and at the end of the replies, so a failed iterator cannot be
  // read on.
  hasGroup_ = false;

  // Cleared, so that a short reply reads as zeros rather than as an earlier reply.
  std::memset(control_, 0, sizeof control_);
  StreamBuffer control{static_cast<int>(sizeof control_), 0, control_};
  int flags = 0;
  int error = 0;
  int result;
  while ((result = device_->GetMessage(&control, nullptr, &flags, error)) < 0) {
    if (error != EINTR) throw FirstGetmsgReturnedError(error);
  }
  // The words below are read before this length is checked; the cleared buffer makes the missing
  // ones zero.
  const int length = control.length;
  const auto primitive = static_cast<int>(Mib2::ReadWord(control_ + Mib2::PrimitiveOffset));
  const auto managementFlags = static_cast<int>(Mib2::ReadWord(control_ + Mib2::ManagementFlagsOffset));
  const std::uint32_t optionLength = Mib2::ReadWord(control_ + Mib2::LengthOffset);
  const bool acknowledged = primitive == static_cast<int>(Mib2::OptionManagementAck) &&
                            managementFlags == static_cast<int>(Mib2::Success);
  const bool refused = primitive == static_cast<int>(Mib2::ErrorAck);
  // Zero means that the message is complete and no data part follows. A successful acknowledgement
  // with no option length is then the regular end of the walk, and returns with no group.
  if (result == 0) {
    if (length >= static_cast<int>(Mib2::AckHeaderSize) && acknowledged && optionLength == 0) return;
    if (length >= static_cast<int>(Mib2::AckHeaderSize) && refused) throw GetmsgSentErrorAck();
    throw GetmsgErrorResponse(result, length, primitive, managementFlags);
  }
  if (length < static_cast<int>(Mib2::AckHeaderSize)) {
    throw GetmsgErrorResponse(result, length, primitive, managementFlags);
  }
  if (refused) throw GetmsgSentErrorAck();
  // A group must have its data still waiting. The length is bounded because the stream buffer
  // counts in int.
  if (result != Mib2::MoreData || !acknowledged || optionLength > INT_MAX) {
    throw GetmsgErrorResponse(result, length, primitive, managementFlags);
  }

  level_ = Mib2::ReadWord(control_ + Mib2::LevelOffset);
  name_ = Mib2::ReadWord(control_ + Mib2::NameOffset);
  data_.assign(optionLength, '\0');
  StreamBuffer data{static_cast<int>(optionLength), 0, data_.data()};
  flags = 0;
  while (device_->GetMessage(nullptr, &data, &flags, error) < 0) {
    if (error != EINTR) throw SecondGetmsgReturnedError(error);
  }
  // A data part shorter than announced shortens the group: no records of zeros.
  const std::size_t received = data.length > 0 ? static_cast<std::size_t>(data.length) : 0;
  if (received < data_.size()) data_.resize(received);
  hasGroup_ = true;
}

// Also drops the entry size, so nothing of an earlier table mixes with the next one.
void SolarisMIB2_IPV4RouteIterator::Reset() {
  valid_ = false;
  entrySize_ = 0;
  groups_.clear();
  groupIndex_ = 0;
  current_ = nullptr;
}

void SolarisMIB2_IPV4RouteIterator::Load(const StreamDeviceSource& devices) {
  Reset();
  SolarisMIB2Iterator mib(Mib2::IPLevel, Mib2::IPGroup, 1, devices);
  bool sawIPGroup = false;
  while (mib.HasGroup()) {
    if (mib.Level() == Mib2::IPLevel && mib.Name() == Mib2::IPRouteGroup) {
      // A copy, because the next ReadNextGroup overwrites the iterator's data.
      groups_.push_back(mib.Data());
    } else if (mib.Level() == Mib2::IPLevel && mib.Name() == Mib2::IPGroup) {
      const std::vector<char>& ip = mib.Data();
      // Checked before the entry size is read out of the group, which could otherwise lie past its
      // end.
      if (ip.size() < Mib2::IPGroupMinimumSize) throw BadIPRouteEntrySizeInfo();
      const std::uint32_t size = Mib2::ReadWord(ip.data() + Mib2::RouteEntrySizeOffset);
      if (size < Mib2::MinimumRouteEntrySize || size % 4 != 0) throw BadIPRouteEntrySizeInfo();
      // The step between entries is the size the system reports, so entries with more fields than
      // are read here are still stepped over whole.
      entrySize_ = size;
      sawIPGroup = true;
    }
    mib.ReadNextGroup();
  }
  // A reply without route groups is an empty table, whether or not it gave an entry size.
  if (!sawIPGroup && !groups_.empty()) throw NoIPRouteEntrySizeInfo();
  // Done after the walk, since a route group may come before the group that gives the size. Every
  // group must hold at least one entry, which lets Next go to the start of a group without a
  // check.
  for (const std::vector<char>& group : groups_) {
    if (group.size() < entrySize_) throw BadMIBRouteDataSize();
  }
  if (!groups_.empty()) current_ = groups_.front().data();
  // Set last: after any throw above, IsValid stays false.
  valid_ = true;
}

bool SolarisMIB2_IPV4RouteIterator::IsValid() const {
  return valid_ && groupIndex_ < groups_.size() && current_ != nullptr;
}

// A view into the stored groups, good until the next Load or Reset.
UText SolarisMIB2_IPV4RouteIterator::Current() const {
  if (!IsValid()) throw Invalid();
  return UText(current_, entrySize_);
}

void SolarisMIB2_IPV4RouteIterator::Next() {
  if (!IsValid()) throw Invalid();
  const std::vector<char>& group = groups_[groupIndex_];
  const std::size_t offset = static_cast<std::size_t>(current_ - group.data()) + entrySize_;
  // With entries of 100 bytes in a group of 250, offsets 0 and 100 are used; 200 + 100 is past the
  // end, so the walk goes on to the next group.
  if (offset + entrySize_ <= group.size()) {
    current_ = group.data() + offset;
    return;
  }
  // A trailing part shorter than one entry is skipped.
  ++groupIndex_;
  // Past the last group the pointer becomes null and IsValid turns false, which ends the caller's
  // loop.
  current_ = groupIndex_ < groups_.size() ? groups_[groupIndex_].data() : nullptr;
}

// Copies everything it needs, so the record outlives the group its entry lies in.
IPv4RouteRecord IPv4RouteRecord::FromEntry(UText entry) {
  const char* e = entry.begin;
  auto word = [e](std::size_t offset) { return Mib2::ReadWord(e + offset); };
  IPv4RouteRecord r;
  // Addresses are copied as bytes, without conversion, so their order stays that of the entry.
  std::memcpy(r.destination, e + Mib2::DestinationOffset, 4);
  std::memcpy(r.gateway, e + Mib2::NextHopOffset, 4);
  std::memcpy(r.mask, e + Mib2::MaskOffset, 4);
  std::uint32_t nameLength = word(Mib2::InterfaceNameLengthOffset);
  // The length comes from the entry and is cut to the field's capacity, so the name never takes in
  // the fields after it.
  if (nameLength > Mib2::InterfaceNameCapacity) nameLength = Mib2::InterfaceNameCapacity;
  r.interfaceName.assign(e + Mib2::InterfaceNameOffset, nameLength);
  r.referenceCount = word(Mib2::ReferenceCountOffset);
  r.useCount = word(Mib2::OutboundPacketsOffset) + word(Mib2::InboundPacketsOffset);

  const std::uint32_t kind = word(Mib2::KindOffset);
  const std::uint32_t flags = word(Mib2::RouteFlagsOffset);
  const bool host = r.mask[0] == 0xff && r.mask[1] == 0xff && r.mask[2] == 0xff && r.mask[3] == 0xff;
  // Broadcast and local are compared with the whole kind, while default, loopback, prefix and
  // cache are tested as bits of it in the table.
  const bool broadcast = kind == Mib2::KindBroadcast;
  const struct {
    bool set;
    std::uint32_t bit;
  } table[] = {
      {(flags & Mib2::RouteUp) != 0, RouteFlag::Up},
      {(flags & Mib2::RouteGateway) != 0, RouteFlag::Gateway},
      {host, RouteFlag::Host},
      {(flags & Mib2::RouteDynamic) != 0, RouteFlag::Dynamic},
      {(flags & Mib2::RouteModified) != 0, RouteFlag::Modified},
      {broadcast, RouteFlag::Broadcast},
      {!broadcast && kind == Mib2::KindLocal, RouteFlag::Local},
      {(flags & Mib2::RouteMultiroute) != 0, RouteFlag::Multiroute},
      {(flags & Mib2::RouteSetSource) != 0, RouteFlag::SetSource},
      {(flags & Mib2::RouteReject) != 0, RouteFlag::Reject},
      {(flags & Mib2::RouteBlackhole) != 0, RouteFlag::Blackhole},
      {(kind & Mib2::KindDefault) != 0, RouteFlag::Default},
      {(kind & Mib2::KindLoopback) != 0, RouteFlag::Loopback},
      {(kind & Mib2::KindPrefix) != 0, RouteFlag::Prefix},
      {(kind & Mib2::KindCache) != 0, RouteFlag::Cache},
      {(flags & Mib2::RouteStatic) != 0, RouteFlag::Static},
      {(flags & Mib2::RoutePrivate) != 0, RouteFlag::Private},
  };
  for (const auto& row : table) {
    if (row.set) r.flags |= row.bit;
  }
  return r;
}

void ReadIPv4Routes(std::vector<IPv4RouteRecord>& routes, const StreamDeviceSource& devices) {
  std::vector<IPv4RouteRecord> fresh;
  SolarisMIB2_IPV4RouteIterator iterator;
  iterator.Load(devices);
  for (; iterator.IsValid(); iterator.Next()) fresh.push_back(IPv4RouteRecord::FromEntry(iterator.Current()));
  // Swapped in only once every entry is converted; if anything throws, the caller's list is
  // unchanged.
  routes.swap(fresh);
}
