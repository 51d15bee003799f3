// The MIB2 route reader over recorded device replies, the routing table inspectors and their
// error texts, and the netlink stand-in inside a network namespace against `ip route`.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "inspectors/os/solaris_mib2.h"
#include "network_namespace.h"
#include "platform/exceptions/error_number_text.h"
#include "platform/sys/scoped_source.h"
#include "relevance/types/tests/evaluation_support.h"

namespace {

using Message = QueuedStreamDevice::Message;
using Routes = SolarisMIB2_IPV4RouteIterator;
// The text a query is expected to give when the property is known but the object has no value for
// it.
constexpr const char* kNoValue = "Error: ArgumentDoesNotExist";

// Builds one reply whose control part announces a data length of its own choosing. Keeping
// `announced` apart from `data` lets a test deliver fewer bytes than promised, as
// DataShorterThanAnnouncedShortensTheGroup does.
Message Group(std::uint32_t name, const std::string& data, std::uint32_t announced) {
  return {Mib2::Control(Mib2::OptionManagementAck, Mib2::Success, Mib2::IPLevel, name, announced), data};
}
// The well-formed case: the announced length is exactly the number of bytes delivered.
Message Group(std::uint32_t name, const std::string& data) {
  return Group(name, data, static_cast<std::uint32_t>(data.size()));
}
// The reader takes the size of a route entry from this group, so it has to come before the first
// route group in a reply list. Both arguments can be set to bad values to reach the size checks.
Message IPGroup(std::uint32_t entrySize = Mib2::MinimumRouteEntrySize, std::size_t size = Mib2::IPGroupMinimumSize) {
  return Group(Mib2::IPGroup, Mib2::IPGroupData(entrySize, size));
}
// The final acknowledgement: level, name and length are zero and no data follows. A reply list
// without it makes the reader fail, unless an earlier error has already stopped the read.
Message End() { return {Mib2::Control(Mib2::OptionManagementAck, Mib2::Success, 0, 0, 0), {}}; }

// Fills in only the fields the tests vary and leaves the counters and the next hop at their
// defaults. std::copy does not check the room in the target, so each list must hold no more than
// the four bytes of an address.
Mib2::RouteEntryFields Route(std::initializer_list<std::uint8_t> destination, std::initializer_list<std::uint8_t> mask,
                             std::uint32_t kind = Mib2::KindPrefix, std::uint32_t flags = Mib2::RouteUp) {
  Mib2::RouteEntryFields f;
  std::copy(destination.begin(), destination.end(), f.destination);
  std::copy(mask.begin(), mask.end(), f.mask);
  f.kind = kind;
  f.flags = flags;
  f.interfaceName = "net0";
  return f;
}

// Runs one complete read. An exception from the reader passes straight through and the routes
// collected so far are lost with the local vector, so the failure tests can wrap this call in
// EXPECT_THROW.
std::vector<IPv4RouteRecord> Read(const RecordedStreamDevices& devices) {
  std::vector<IPv4RouteRecord> routes;
  ReadIPv4Routes(routes, devices);
  return routes;
}

// Scripts a device that answers with these messages in order and has no errors set. Tests that
// need a failing call set openError, putErrors or getErrors on the result.
RecordedStreamDevices Replies(std::vector<Message> replies) {
  RecordedStreamDevices devices;
  devices.replies = std::move(replies);
  return devices;
}

// The reference to an array of four makes any other length a compile error. std::to_string prints
// each byte as a number, where streaming a std::uint8_t would print a character.
std::string Dotted(const std::uint8_t (&a)[4]) {
  return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." + std::to_string(a[3]);
}

TEST(MIB2RouteReader, RequestIsTheBigEndianManagementRequest) {
  // The lone final acknowledgement lets the read finish normally with no routes, so what remains
  // to check is the one request that was sent.
  const RecordedStreamDevices devices = Replies({End()});
  EXPECT_TRUE(Read(devices).empty());
  ASSERT_EQ(devices.requests->size(), 1u);
  // The length of 28 has to be given: the literal begins with a zero byte, and without a length
  // the string would end there and be empty.
  const std::string expected("\0\0\0\x09\0\0\0\x0c\0\0\0\x10\0\0\0\x80\0\0\x01\x04\0\0\0\0\0\0\0\x01", 28);
  EXPECT_EQ(devices.requests->front(), expected);
}

TEST(MIB2RouteReader, EntriesOfEveryRouteGroupInOrder) {
  // Entries lie back to back without separators, so the reader can find the second one only by
  // stepping the entry size taken from the IP group.
  std::string first = Mib2::RouteEntry(Route({10, 0, 0, 0}, {255, 0, 0, 0})) +
                      Mib2::RouteEntry(Route({10, 1, 0, 0}, {255, 255, 0, 0}));
  const std::string second = Mib2::RouteEntry(Route({10, 2, 0, 0}, {255, 255, 0, 0}));
  // Other levels and names are skipped, wherever they come.
  const Message other = {Mib2::Control(Mib2::OptionManagementAck, Mib2::Success, 0x105, 21, 4), "abcd"};
  // The unrelated message sits between the two route groups, so skipping it must neither end the
  // iteration nor lose the entry size learnt from the IP group.
  const auto routes =
      Read(Replies({IPGroup(), Group(Mib2::IPRouteGroup, first), other, Group(Mib2::IPRouteGroup, second), End()}));
  // Two entries from the first group and one from the second; the skipped message adds none.
  ASSERT_EQ(routes.size(), 3u);
  EXPECT_EQ(Dotted(routes[0].destination), "10.0.0.0");
  EXPECT_EQ(Dotted(routes[1].destination), "10.1.0.0");
  EXPECT_EQ(Dotted(routes[2].destination), "10.2.0.0");
  EXPECT_EQ(Dotted(routes[1].mask), "255.255.0.0");
  EXPECT_EQ(routes[0].interfaceName, "net0");
}

TEST(MIB2RouteReader, TrailingPartShorterThanAnEntryIsSkipped) {
  // 400 bytes of 156-byte entries: two routes, 88 bytes left over.
  std::string group = Mib2::RouteEntry(Route({10, 0, 0, 0}, {255, 0, 0, 0})) +
                      Mib2::RouteEntry(Route({10, 1, 0, 0}, {255, 255, 0, 0}));
  // Grows the two entries from 312 bytes to 400. The filler is not zero, so the 88 bytes left over
  // could not pass for an empty entry.
  group.resize(400, '\x7f');
  EXPECT_EQ(Read(Replies({IPGroup(), Group(Mib2::IPRouteGroup, group), End()})).size(), 2u);
  // A larger entry size from the IP group is honoured.
  const std::string wide = Mib2::RouteEntry(Route({10, 3, 0, 0}, {255, 255, 0, 0}), 160);
  // Two entries of 160 bytes make 320. Stepping by 156 would also find two entries, since 2 * 156
  // = 312 fits, so the count alone proves nothing. The destination of the second route does: with
  // the wrong step it would be read four bytes too early.
  const auto routes = Read(Replies({IPGroup(160), Group(Mib2::IPRouteGroup, wide + wide), End()}));
  ASSERT_EQ(routes.size(), 2u);
  EXPECT_EQ(Dotted(routes[1].destination), "10.3.0.0");
}

TEST(MIB2RouteReader, DataShorterThanAnnouncedShortensTheGroup) {
  // The group announces 3 * 156 = 468 bytes and delivers 156. The number of routes has to follow
  // from the bytes received.
  const std::string entry = Mib2::RouteEntry(Route({10, 0, 0, 0}, {255, 0, 0, 0}));
  // Three entries announced, one received: no routes of zeros.
  const auto routes = Read(Replies({IPGroup(), Group(Mib2::IPRouteGroup, entry, 3 * 156), End()}));
  ASSERT_EQ(routes.size(), 1u);
  EXPECT_EQ(Dotted(routes[0].destination), "10.0.0.0");
}

TEST(MIB2RouteReader, EntrySizeAndGroupSizeChecks) {
  const std::string entry = Mib2::RouteEntry(Route({10, 0, 0, 0}, {255, 0, 0, 0}));
  // A route group that arrives before any IP group cannot be divided into entries, which has an
  // exception type of its own.
  EXPECT_THROW(Read(Replies({Group(Mib2::IPRouteGroup, entry), End()})), Routes::NoIPRouteEntrySizeInfo);
  // The entry size of 156 is acceptable here; it is the IP group itself, at 167 bytes, that is too
  // short.
  EXPECT_THROW(Read(Replies({IPGroup(156, 167), Group(Mib2::IPRouteGroup, entry), End()})),
               Routes::BadIPRouteEntrySizeInfo);
  // 152 is below the smallest entry of 156 bytes. No route group follows, so the size is checked
  // even when there is nothing to divide.
  EXPECT_THROW(Read(Replies({IPGroup(152), End()})), Routes::BadIPRouteEntrySizeInfo);
  // 158 is above the minimum but not a multiple of four, and is refused, whereas 160 is accepted
  // in the test above.
  EXPECT_THROW(Read(Replies({IPGroup(158), End()})), Routes::BadIPRouteEntrySizeInfo);
  // 100 bytes do not hold even one entry, which is an error. A short remainder after at least one
  // whole entry is merely dropped.
  EXPECT_THROW(Read(Replies({IPGroup(), Group(Mib2::IPRouteGroup, entry.substr(0, 100)), End()})),
               Routes::BadMIBRouteDataSize);
  // An IP group alone is an empty table.
  EXPECT_TRUE(Read(Replies({IPGroup(), End()})).empty());
}

TEST(MIB2RouteReader, KindsAndFlagsOfEntries) {
  // One row gives the kind and flag words of an entry and the complete set of RouteFlag bits
  // expected from them.
  struct Case {
    std::uint32_t kind;
    std::uint32_t flags;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {Mib2::KindBroadcast, 0, RouteFlag::Broadcast},
      {Mib2::KindLocal, 0, RouteFlag::Local},
      // Broadcast and local compare the whole word; the others test single bits.
      {Mib2::KindBroadcast | Mib2::KindLocal, 0, 0},
      {0x22, 0, RouteFlag::Default | RouteFlag::Cache},
      {Mib2::KindLoopback | Mib2::KindPrefix, 0, RouteFlag::Loopback | RouteFlag::Prefix},
      {0, Mib2::RouteUp | Mib2::RouteGateway | Mib2::RouteDynamic | Mib2::RouteModified,
       RouteFlag::Up | RouteFlag::Gateway | RouteFlag::Dynamic | RouteFlag::Modified},
      {0, Mib2::RouteMultiroute | Mib2::RouteSetSource | Mib2::RouteReject | Mib2::RouteBlackhole,
       RouteFlag::Multiroute | RouteFlag::SetSource | RouteFlag::Reject | RouteFlag::Blackhole},
      {0, Mib2::RouteStatic, RouteFlag::Static},
      {0, Mib2::RoutePrivate, RouteFlag::Private},
  };
  for (const Case& c : cases) {
    const std::string entry = Mib2::RouteEntry(Route({10, 0, 0, 0}, {255, 0, 0, 0}, c.kind, c.flags));
    EXPECT_EQ(IPv4RouteRecord::FromEntry(UText(entry)).flags, c.expected) << c.kind << " " << c.flags;
  }
  // Kind and flags are both zero, so the host flag can come only from the mask 255.255.255.255.
  const std::string host = Mib2::RouteEntry(Route({10, 0, 0, 1}, {255, 255, 255, 255}, 0, 0));
  EXPECT_EQ(IPv4RouteRecord::FromEntry(UText(host)).flags, RouteFlag::Host);
}

TEST(MIB2RouteReader, CountersAndInterfaceNames) {
  Mib2::RouteEntryFields f = Route({10, 0, 0, 0}, {255, 0, 0, 0});
  // The use count is the sum of both packet counters in 32 bits: 0xFFFFFFFF + 2 = 0x100000001, of
  // which 1 remains.
  f.outboundPackets = 0xFFFFFFFF;
  f.inboundPackets = 2;  // the sum wraps around
  f.referenceCount = 9;
  const IPv4RouteRecord wrapped = IPv4RouteRecord::FromEntry(UText(Mib2::RouteEntry(f)));
  EXPECT_EQ(wrapped.useCount, 1u);
  EXPECT_EQ(wrapped.referenceCount, 9u);

  f.interfaceName = "";
  EXPECT_EQ(IPv4RouteRecord::FromEntry(UText(Mib2::RouteEntry(f))).interfaceName, "");
  // A length beyond the name field reads the 32 bytes of the field and no more.
  std::string entry = Mib2::RouteEntry(f);
  // The entry was built with an empty name, so the name bytes and the length word are overwritten
  // in place. This yields a length of 1000 that disagrees with the 32-byte field, and the reader
  // must cut it down to the field.
  std::memset(&entry[Mib2::InterfaceNameOffset], 'n', 32);
  Mib2::WriteWord(&entry[Mib2::InterfaceNameLengthOffset], 1000);
  EXPECT_EQ(IPv4RouteRecord::FromEntry(UText(entry)).interfaceName, std::string(32, 'n'));
}

TEST(MIB2RouteReader, InterruptedCallsAreRetried) {
  const std::string entry = Mib2::RouteEntry(Route({10, 0, 0, 0}, {255, 0, 0, 0}));
  RecordedStreamDevices devices = Replies({IPGroup(), Group(Mib2::IPRouteGroup, entry), End()});
  // The first two putmsg() calls are interrupted and the third goes through.
  devices.putErrors = {EINTR, EINTR};
  // The keys number the getmsg() calls from zero. Call 0 is the first control read, and 2 and 3
  // are two later calls in a row, so a single retry is not enough. The one route expected below
  // shows that no group is lost or read twice.
  devices.getErrors = {{0, EINTR}, {2, EINTR}, {3, EINTR}};
  EXPECT_EQ(Read(devices).size(), 1u);
}

TEST(MIB2RouteReader, ProtocolFailures) {
  RecordedStreamDevices open = Replies({End()});
  open.openError = ENOENT;
  // EXPECT_THROW checks only the type. The try block is needed to look at the error number the
  // exception carries, and ADD_FAILURE covers the case that nothing is thrown.
  try {
    Read(open);
    ADD_FAILURE() << "opened";
  } catch (const SolarisMIB2Iterator::MIB_FDOpenFailed& e) {
    EXPECT_EQ(e.error, ENOENT);
  }
  RecordedStreamDevices put = Replies({End()});
  put.putErrors = {EIO};
  EXPECT_THROW(Read(put), SolarisMIB2Iterator::PutmsgFailed);
  RecordedStreamDevices first = Replies({End()});
  // Call 0 fetches the control part of the first message.
  first.getErrors = {{0, EBADMSG}};
  EXPECT_THROW(Read(first), SolarisMIB2Iterator::FirstGetmsgReturnedError);
  // The first message must have a data part here: call 1 is the one that fetches it, and a lone
  // final acknowledgement has no data to ask for.
  RecordedStreamDevices second = Replies({IPGroup(), End()});
  second.getErrors = {{1, EBADMSG}};
  EXPECT_THROW(Read(second), SolarisMIB2Iterator::SecondGetmsgReturnedError);

  // An error acknowledgement is reported as such with or without data behind it, so the type of
  // the reply decides and not the return value of getmsg().
  const Message refusal = {Mib2::Control(Mib2::ErrorAck, 0, 0, 0, 0), {}};
  EXPECT_THROW(Read(Replies({refusal})), SolarisMIB2Iterator::GetmsgSentErrorAck);
  Message refusalWithData = refusal;
  refusalWithData.data = "x";
  EXPECT_THROW(Read(Replies({refusalWithData})), SolarisMIB2Iterator::GetmsgSentErrorAck);
  // A short reply, an acknowledgement without success, and a group without data.
  const Message shortReply = {std::string(15, '\0'), "x"};
  try {
    Read(Replies({shortReply}));
    ADD_FAILURE() << "read a short reply";
  } catch (const SolarisMIB2Iterator::GetmsgErrorResponse& e) {
    // The unread "x" makes getmsg() report that more data is waiting, and the exception keeps that
    // result together with the control length of 15 bytes.
    EXPECT_EQ(e.result, Mib2::MoreData);
    EXPECT_EQ(e.controlLength, 15);
  }
  // The reply is of the right type and has its data, but its status is not Success.
  const Message failed = {Mib2::Control(Mib2::OptionManagementAck, 0x40, Mib2::IPLevel, 0, 4), "abcd"};
  EXPECT_THROW(Read(Replies({failed})), SolarisMIB2Iterator::GetmsgErrorResponse);
  // 168 bytes are announced and none are there, which is an error. Data that is merely shorter
  // than announced only shortens the group.
  const Message announcedOnly = {Mib2::Control(Mib2::OptionManagementAck, Mib2::Success, Mib2::IPLevel, 0, 168), {}};
  EXPECT_THROW(Read(Replies({announcedOnly})), SolarisMIB2Iterator::GetmsgErrorResponse);
  // The stream ends without its final acknowledgement.
  EXPECT_THROW(Read(Replies({IPGroup()})), SolarisMIB2Iterator::GetmsgErrorResponse);
}

TEST(MIB2RouteReader, ReadingNothingFurtherIsInvalid) {
  // The final acknowledgement is the only reply, so there is no group from the start and asking
  // for one must throw.
  SolarisMIB2Iterator mib(Mib2::IPLevel, 0, 1, Replies({End()}));
  EXPECT_FALSE(mib.HasGroup());
  EXPECT_THROW(mib.ReadNextGroup(), SolarisMIB2Iterator::Invalid);
  // After Reset() the iterator stands on no entry. IsValid() is the way to ask; Current() and
  // Next() throw instead of returning an empty route.
  Routes routes;
  routes.Reset();
  EXPECT_FALSE(routes.IsValid());
  EXPECT_THROW(routes.Current(), Routes::Invalid);
  EXPECT_THROW(routes.Next(), Routes::Invalid);
}

// --- the inspectors

class RecordedTable {
 public:
  // Installs the scripted device as the stream device source for as long as the object lives, so
  // queries evaluated meanwhile read these replies.
  explicit RecordedTable(std::vector<Message> replies) : devices_(Replies(std::move(replies))), scope_(devices_) {}
  // Lets a test set errors after the device has been installed. They take effect because the
  // replies are read when a query is evaluated, not when the table is built.
  RecordedStreamDevices& Devices() { return devices_; }

 private:
  // Must stay declared before scope_: members are built in this order and destroyed in reverse, so
  // the device exists for the whole time it is installed.
  RecordedStreamDevices devices_;
  ScopedSource<StreamDeviceSource> scope_;
};

// Joins the entries into the data of one route group, keeping their order.
std::string RouteGroup(const std::vector<Mib2::RouteEntryFields>& routes) {
  std::string group;
  for (const auto& r : routes) group += Mib2::RouteEntry(r);
  return group;
}

TEST(RoutingTableInspectors, RoutesLeaveOutBroadcastLocalAndCacheEntries) {
  // The kinds 1, 4 and 0x20 give one broadcast, one local and one cache entry, so nothing is left
  // for plain `routes`.
  RecordedTable table({IPGroup(),
                       Group(Mib2::IPRouteGroup, RouteGroup({Route({10, 0, 0, 255}, {255, 255, 255, 255}, 1),
                                                             Route({10, 0, 0, 1}, {255, 255, 255, 255}, 4),
                                                             Route({10, 0, 0, 9}, {255, 255, 255, 255}, 0x20)})),
                       End()});
  // `routes` filters and `all routes` does not: the counts are 0 and 3 for the same table. With
  // every entry filtered out, the singular `route` has no value.
  CheckAnswers({
      {"number of routes of ipv4 routing table", "integer: 0"},
      {"number of all routes of ipv4 routing table", "integer: 3"},
      {"(broadcast flag of it, local flag of it, cache flag of it) of all routes of ipv4 routing table",
       "( boolean, boolean, boolean ): True, False, False; False, True, False; False, False, True"},
      {"route of ipv4 routing table", kNoValue},
  });
}

TEST(RoutingTableInspectors, RouteValues) {
  // The three routes differ in their default, host and blackhole flags, so each filter used below
  // picks out exactly one of them.
  Mib2::RouteEntryFields gateway = Route({0, 0, 0, 0}, {0, 0, 0, 0}, Mib2::KindDefault,
                                         Mib2::RouteUp | Mib2::RouteGateway | Mib2::RouteStatic);
  const std::uint8_t hop[4] = {192, 168, 1, 1};
  std::copy(hop, hop + 4, gateway.nextHop);
  // The use count below is the sum 3 + 4 = 7.
  gateway.outboundPackets = 3;
  gateway.inboundPackets = 4;
  gateway.referenceCount = 2;
  Mib2::RouteEntryFields host = Route({10, 1, 2, 3}, {255, 255, 255, 255}, Mib2::KindHost, Mib2::RoutePrivate);
  // The answer below has the single character U+00E9 in place of this pair, so interface names are
  // composed before they are returned.
  host.interfaceName = "e\xcc\x81th";  // e and a combining acute accent
  Mib2::RouteEntryFields unnamed = Route({10, 9, 0, 0}, {255, 255, 0, 0}, Mib2::KindPrefix, Mib2::RouteBlackhole);
  // An entry without an interface name answers an empty string, not an error.
  unnamed.interfaceName = "";
  RecordedTable table({IPGroup(), Group(Mib2::IPRouteGroup, RouteGroup({gateway, host, unnamed})), End()});
  const std::string first = "route whose (default flag of it) of ipv4 routing table";
  const std::string second = "route whose (host flag of it) of ipv4 routing table";
  CheckAnswers({
      {"destination of " + first, "ipv4 address: 0.0.0.0"},
      {"mask of " + first, "ipv4 address: 0.0.0.0"},
      {"gateway of " + first, "ipv4 address: 192.168.1.1"},
      {"interface of " + first, "string: net0"},
      {"use count of " + first, "integer: 7"},
      {"reference count of " + first, "integer: 2"},
      {"(up flag of it, gateway flag of it, host flag of it, static flag of it, private flag of it) of " + first,
       "( boolean, boolean, boolean, boolean, boolean ): True, True, False, True, False"},
      {"(static flag of it, private flag of it, host flag of it) of " + second,
       "( boolean, boolean, boolean ): False, True, True"},
      {"interface of " + second, "string: \xc3\xa9th"},
      {"interface of route whose (blackhole flag of it) of ipv4 routing table", "string: "},
      {"(dynamic flag of it, modified flag of it, multiroute flag of it, setsrc flag of it, reject flag of it, "
       "loopback flag of it, prefix flag of it) of route whose (blackhole flag of it) of ipv4 routing table",
       "( boolean, boolean, boolean, boolean, boolean, boolean, boolean ): False, False, False, False, False, False, "
       "True"},
      {"number of routes of ipv4 routing tables", "integer: 3"},
  });
}

TEST(RoutingTableInspectors, ReaderFailuresBecomeTexts) {
  // Each row holds what the device replies, which of its calls fail, and the exact text the query
  // must then report.
  struct Case {
    std::vector<Message> replies;
    int openError;
    std::vector<int> putErrors;
    std::map<int, int> getErrors;
    std::string text;
  };
  const std::string entry = Mib2::RouteEntry(Route({10, 0, 0, 0}, {255, 0, 0, 0}));
  const Message refusal = {Mib2::Control(Mib2::ErrorAck, 0, 0, 0, 0), {}};
  // A reply that is neither of the two acknowledgement types. The error text shows its 28 bytes of
  // control data, its type 16 and its status.
  const Message odd = {Mib2::Control(16, Mib2::Success, 0, 0, 0), {}};
  // The texts are compared whole. The values in the "bad response" text run together without
  // separators, and that is part of what is expected.
  const Case cases[] = {
      {{End()}, ENOENT, {}, {}, "Can not open /dev/arp: " + ErrorNumberText(ENOENT)},
      {{End()}, 0, {EIO}, {}, "putmsg() system call failed: " + ErrorNumberText(EIO)},
      {{End()}, 0, {}, {{0, EBADMSG}}, "first getmsg() system call (control part) failed: " + ErrorNumberText(EBADMSG)},
      {{IPGroup(), End()}, 0, {}, {{1, EPROTO}},
       "second getmsg() system call (data part) failed: " + ErrorNumberText(EPROTO)},
      {{refusal}, 0, {}, {}, "getmsg() system call replied with error ACK"},
      {{odd}, 0, {}, {}, "bad response from getmsg() system call (ret: 0strbufLen: 28primType: 16mgmtFlags: 32)"},
      {{IPGroup(152), End()}, 0, {}, {}, "bad MIB IP route entry size information"},
      {{Group(Mib2::IPRouteGroup, entry), End()}, 0, {}, {}, "missing MIB IP route entry size information"},
      {{IPGroup(), Group(Mib2::IPRouteGroup, entry.substr(0, 100)), End()}, 0, {}, {},
       "bad MIB IP route entry data size"},
  };
  for (const Case& c : cases) {
    // A fresh table per case, so replies and errors of one case do not reach the next. The errors
    // are set before FailureText evaluates the query, which is when the device is opened.
    RecordedTable table(c.replies);
    table.Devices().openError = c.openError;
    table.Devices().putErrors = c.putErrors;
    table.Devices().getErrors = c.getErrors;
    EXPECT_EQ(FailureText("number of all routes of ipv4 routing table"), c.text);
  }
  // Result and control length print as unsigned numbers.
  RecordedTable ended({IPGroup()});
  // No control data arrives after the IP group, and a length of -1 printed as a 32-bit unsigned
  // number is 4294967295.
  EXPECT_EQ(FailureText("ipv4 routing table"),
            "bad response from getmsg() system call (ret: 0strbufLen: 4294967295primType: 0mgmtFlags: 0)");
}

// --- the netlink stand-in, against ip

TEST(RoutingTableInspectors, NamespaceRoutesMatchIp) {
  const std::string setup =
      "ip link add v0 type veth peer name v1;"
      "ip addr add 192.168.1.5/24 dev v0;"
      "ip link set lo up; ip link set v0 up; ip link set v1 up;"
      "ip route add default via 192.168.1.1;"
      "ip route add 10.1.2.3 via 192.168.1.2;"
      "ip route add 10.2.0.0/16 via 192.168.1.3 proto kernel;"
      "ip route add blackhole 10.9.0.0/16;"
      "ip route add unreachable 10.8.0.0/16";
  // The table is dumped once by `ip` and serves both comparisons; the second query differs only in
  // leaving out local and broadcast routes.
  const NamespaceAnswers run = RunInNetworkNamespace(
      setup,
      {"(destination of it as string, mask of it as string, gateway of it as string, interface of it, "
       "local flag of it, broadcast flag of it, default flag of it, host flag of it, reject flag of it, "
       "blackhole flag of it, static flag of it, gateway flag of it, up flag of it, use count of it) "
       "of all routes of ipv4 routing table",
       "destinations of routes of ipv4 routing table as string"},
      {"ip -4 -j route show table all"});
  // These assertions stop the test, so the indexing below cannot run past the end when the
  // namespace could not be set up.
  ASSERT_TRUE(run.ran) << run.failure;
  ASSERT_EQ(run.answers.size(), 2u);
  ASSERT_EQ(run.outputs.size(), 1u);
  const std::string routes =
      "import json,sys,ipaddress\n"
      "def rows(only):\n"
      "  for r in json.load(sys.stdin):\n"
      "    if r.get(\"table\",\"main\") not in (\"main\",\"local\"): continue\n"
      "    t=r.get(\"type\",\"unicast\")\n"
      "    if only and t in (\"local\",\"broadcast\"): continue\n"
      "    d=\"0.0.0.0/0\" if r[\"dst\"]==\"default\" else r[\"dst\"]\n"
      "    n=ipaddress.ip_network(d if \"/\" in d else d+\"/32\")\n"
      "    special=t in (\"local\",\"broadcast\")\n"
      "    yield [str(n.network_address),str(n.netmask),r.get(\"gateway\",\"0.0.0.0\"),r.get(\"dev\",\"\"),\n"
      "           str(t==\"local\"),str(t==\"broadcast\"),str(not special and n.prefixlen==0),\n"
      "           str(n.prefixlen==32),str(t in (\"unreachable\",\"prohibit\")),str(t==\"blackhole\"),\n"
      "           str(r.get(\"protocol\",\"boot\") in (\"boot\",\"static\")),str(\"gateway\" in r),\"True\",\"0\"]\n"
      "import os\n"
      "for row in rows(os.environ.get(\"ONLY\")==\"1\"): print(\", \".join(row) if os.environ.get(\"ONLY\")!=\"1\" "
      "else row[0])\n";
  EXPECT_EQ(AnswerLines(run.answers[0]), TestPeer::RunWithStdin("python3 -c '" + routes + "'", run.outputs[0]));
  // ONLY=1 drops the local and broadcast routes and prints just the first column, the destination.
  EXPECT_EQ(AnswerLines(run.answers[1]), TestPeer::RunWithStdin("ONLY=1 python3 -c '" + routes + "'", run.outputs[0]));
}

}  // namespace

namespace {

// A route over several next hops is listed once per hop, each a gateway route on its device.
TEST(RoutingTableInspectors, NamespaceMultipathRouteListsEveryHop) {
  const std::string setup =
      "ip link add v0 type veth peer name v1;"
      "ip addr add 192.168.1.5/24 dev v0;"
      "ip link set lo up; ip link set v0 up; ip link set v1 up;"
      "ip route add 10.7.0.0/16 nexthop via 192.168.1.2 dev v0 nexthop via 192.168.1.3 dev v0";
  const NamespaceAnswers run = RunInNetworkNamespace(
      setup,
      {"(gateway of it as string, interface of it, gateway flag of it, up flag of it) of routes whose "
       "(destination of it as string = \"10.7.0.0\") of ipv4 routing table"},
      {});
  ASSERT_TRUE(run.ran) << run.failure;
  ASSERT_EQ(run.answers.size(), 1u);
  // The hops come in the order in which the route was given, not merged and not reduced to the
  // first one.
  EXPECT_EQ(AnswerLines(run.answers[0]), "192.168.1.2, v0, True, True\n192.168.1.3, v0, True, True\n");
}

}  // namespace
