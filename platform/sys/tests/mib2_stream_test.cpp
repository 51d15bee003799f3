// The getmsg of the queued devices: parts handed out as far as the caller's buffers take them,
// with what is left reported; and the netlink stand-in's refusal of a malformed request.
#include <gtest/gtest.h>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/sys/mib2_stream.h"

namespace {

// Two recorded replies are read through buffers smaller than their parts. The first message has 10
// control and 8 data bytes against buffers of 8 and 5, so each part takes two reads.
TEST(QueuedStreamDevice, PartsComeAsFarAsTheBuffersTakeThem) {
  RecordedStreamDevices devices;
  devices.replies = {{"0123456789", "abcdefgh"}, {"ctl", ""}};
  int error = 0;
  auto device = devices.Open("/dev/arp", error);
  ASSERT_TRUE(device);
  char bytes[] = "req!";
  StreamBuffer request{4, 4, bytes};
  ASSERT_EQ(device->PutMessage(&request, nullptr, 0, error), 0);
  EXPECT_EQ(devices.requests->front(), "req!");

  char control[8];
  char data[5];
  StreamBuffer c{sizeof control, 0, control};
  StreamBuffer d{sizeof data, 0, data};
  // A null buffer takes nothing, so the whole data part is reported as left, together with the
  // last two control bytes.
  EXPECT_EQ(device->GetMessage(&c, nullptr, nullptr, error), Mib2::MoreControl | Mib2::MoreData);
  EXPECT_EQ(std::string(control, c.length), "01234567");
  // The control part now ends with its last two bytes, while the data part still has three of its
  // eight to give, so only one flag remains.
  EXPECT_EQ(device->GetMessage(&c, &d, nullptr, error), Mib2::MoreData);
  EXPECT_EQ(std::string(control, c.length), "89");
  EXPECT_EQ(std::string(data, d.length), "abcde");
  EXPECT_EQ(device->GetMessage(nullptr, &d, nullptr, error), 0);
  EXPECT_EQ(std::string(data, d.length), "fgh");
  // A message without a data part.
  EXPECT_EQ(device->GetMessage(&c, &d, nullptr, error), 0);
  EXPECT_EQ(std::string(control, c.length), "ctl");
  // A length of -1 says that the part is absent, which a length of 0 would not.
  EXPECT_EQ(d.length, -1);
  // Nothing is left.
  EXPECT_EQ(device->GetMessage(&c, &d, nullptr, error), 0);
  // An empty queue also answers 0, as the end of a message does; only the two lengths of -1 tell
  // them apart.
  EXPECT_EQ(c.length, -1);
  EXPECT_EQ(d.length, -1);
}

TEST(NetlinkArpDevices, RefusesWhatIsNoManagementRequest) {
  int error = 0;
  auto device = NetlinkArpDevices().Open("/dev/arp", error);
  ASSERT_TRUE(device) << error;
  std::string request = Mib2::Control(Mib2::OptionManagementAck, 0, Mib2::IPLevel, 0, 1);
  StreamBuffer control{static_cast<int>(request.size()), static_cast<int>(request.size()), request.data()};
  EXPECT_EQ(device->PutMessage(&control, nullptr, 0, error), -1);
  EXPECT_EQ(error, EINVAL);
  // Only the length shrinks, to less than one 32-bit word; the buffer still holds the whole text.
  control.length = 3;
  EXPECT_EQ(device->PutMessage(&control, nullptr, 0, error), -1);
}

// The replies depend on the machine, so the checks compare the parts of each message with each
// other instead of with fixed contents.
TEST(NetlinkArpDevices, AnswersWithTheIPGroupFirstAndEndsWithTheFinalAcknowledgement) {
  int error = 0;
  auto device = NetlinkArpDevices().Open("/dev/arp", error);
  ASSERT_TRUE(device) << error;
  std::string request = Mib2::Control(Mib2::OptionManagementRequest, Mib2::Current, Mib2::IPLevel, 0, 1);
  StreamBuffer put{static_cast<int>(request.size()), static_cast<int>(request.size()), request.data()};
  ASSERT_EQ(device->PutMessage(&put, nullptr, 0, error), 0) << error;
  // The data buffer is 1 MiB so that a group's whole table arrives in one read, which the expected
  // result of 0 relies on.
  std::vector<char> control(512), data(1 << 20);
  std::vector<std::uint32_t> names;
  for (int i = 0; i < 3; ++i) {
    StreamBuffer c{512, 0, control.data()};
    const int result = device->GetMessage(&c, nullptr, nullptr, error);
    ASSERT_GE(c.length, 28);
    const std::uint32_t length = Mib2::ReadWord(control.data() + Mib2::LengthOffset);
    // An announced data length of 0 marks the final acknowledgement: it has no data part, so
    // nothing may be reported as left.
    if (length == 0) {
      EXPECT_EQ(result, 0);
      break;
    }
    EXPECT_EQ(result, Mib2::MoreData);
    names.push_back(Mib2::ReadWord(control.data() + Mib2::NameOffset));
    StreamBuffer d{static_cast<int>(data.size()), 0, data.data()};
    EXPECT_EQ(device->GetMessage(nullptr, &d, nullptr, error), 0);
    EXPECT_EQ(static_cast<std::uint32_t>(d.length), length);
    // The first group states the entry size by which a reader steps through the tables; the data
    // of the other groups must be a whole number of such entries.
    if (names.back() == Mib2::IPGroup) {
      EXPECT_EQ(Mib2::ReadWord(data.data() + Mib2::RouteEntrySizeOffset), Mib2::MinimumRouteEntrySize);
    } else {
      EXPECT_EQ(length % Mib2::MinimumRouteEntrySize, 0u);
    }
  }
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), Mib2::IPGroup);
}

// One end of a socket pair plays the kernel: the replies of every dump wait in it before the
// put, one datagram per message, as netlink sends them.
class FakeRouteKernel {
 public:
  FakeRouteKernel() {
    int ends[2];
    // SOCK_SEQPACKET keeps message boundaries, so each send reaches the device as one receive. If
    // the call fails, both ends stay -1 and Ready answers false.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) == 0) {
      device_ = ends[0];
      kernel_ = ends[1];
    }
  }
  ~FakeRouteKernel() {
    if (kernel_ >= 0) ::close(kernel_);
  }
  bool Ready() const { return kernel_ >= 0; }
  // The device end, handed over to the device that closes it.
  int TakeDeviceEnd() { return std::exchange(device_, -1); }

  // A dump of one route to a.b.c.0/24, its messages marked interrupted or not.
  void QueueDump(std::uint8_t a, std::uint8_t b, std::uint8_t c, bool interrupted) {
    // Netlink sets NLM_F_DUMP_INTR when the table changed during a dump; NLM_F_MULTI marks the
    // messages of a series that NLMSG_DONE ends.
    const std::uint16_t mark = NLM_F_MULTI | (interrupted ? NLM_F_DUMP_INTR : 0);
    // The members follow each other as on the wire: 16 + 12 + 4 + 4 = 36 bytes with no padding, so
    // sizeof can serve as the message length.
    struct {
      nlmsghdr header;
      rtmsg message;
      rtattr destinationHeader;
      std::uint8_t destination[4];
    } route{};
    route.header.nlmsg_len = sizeof route;
    route.header.nlmsg_type = RTM_NEWROUTE;
    route.header.nlmsg_flags = mark;
    route.message.rtm_family = AF_INET;
    route.message.rtm_dst_len = 24;
    route.message.rtm_table = RT_TABLE_MAIN;
    route.message.rtm_type = RTN_UNICAST;
    // The attribute's length includes its own header: 4 + 4 = 8.
    route.destinationHeader.rta_len = RTA_LENGTH(4);
    route.destinationHeader.rta_type = RTA_DST;
    const std::uint8_t destination[4] = {a, b, c, 0};
    std::memcpy(route.destination, destination, 4);
    Send(&route, sizeof route);
    struct {
      nlmsghdr header;
      int error;
    } done{};
    done.header.nlmsg_len = sizeof done;
    done.header.nlmsg_type = NLMSG_DONE;
    done.header.nlmsg_flags = mark;
    Send(&done, sizeof done);
  }

  // The dump requests the device sent.
  int Requests() const {
    // Counting takes the requests out of the socket, so a second call counts only later ones.
    // MSG_DONTWAIT ends the loop on an empty socket instead of blocking.
    int count = 0;
    char request[256];
    while (::recv(kernel_, request, sizeof request, MSG_DONTWAIT) > 0) ++count;
    return count;
  }

 private:
  void Send(const void* bytes, std::size_t size) { ASSERT_EQ(::send(kernel_, bytes, size, 0), static_cast<ssize_t>(size)); }

  int device_ = -1;
  int kernel_ = -1;
};

int PutRouteRequest(StreamDevice& device, int& error) {
  // The buffer points into this local string, so the device has to take what it needs before
  // PutMessage returns.
  std::string request = Mib2::Control(Mib2::OptionManagementRequest, Mib2::Current, Mib2::IPLevel, 0, 1);
  StreamBuffer put{static_cast<int>(request.size()), static_cast<int>(request.size()), request.data()};
  return device.PutMessage(&put, nullptr, 0, error);
}

// The destinations of the route group, as dotted texts.
std::vector<std::string> RouteDestinations(StreamDevice& device) {
  std::vector<std::string> destinations;
  std::vector<char> control(512), data(1 << 16);
  int error = 0;
  for (;;) {
    StreamBuffer c{512, 0, control.data()};
    device.GetMessage(&c, nullptr, nullptr, error);
    // A short control part, or the -1 of an empty queue, counts as the end, so a device whose put
    // failed gives an empty list.
    const std::uint32_t length = c.length >= 28 ? Mib2::ReadWord(control.data() + Mib2::LengthOffset) : 0;
    if (length == 0) return destinations;
    StreamBuffer d{static_cast<int>(data.size()), 0, data.data()};
    device.GetMessage(nullptr, &d, nullptr, error);
    // The data part is read before a group is skipped; left unread, it would keep the next pass in
    // the same message.
    if (Mib2::ReadWord(control.data() + Mib2::NameOffset) != Mib2::IPRouteGroup) continue;
    for (std::size_t at = 0; at + Mib2::MinimumRouteEntrySize <= static_cast<std::size_t>(d.length);
         at += Mib2::MinimumRouteEntrySize) {
      // Unsigned bytes are needed for the text: 192 in a signed char would print as -64.
      const auto* bytes = reinterpret_cast<const unsigned char*>(data.data() + at + Mib2::DestinationOffset);
      destinations.push_back(std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." +
                             std::to_string(bytes[2]) + "." + std::to_string(bytes[3]));
    }
  }
}

TEST(NetlinkArpDevices, AnInterruptedDumpIsReadAgain) {
  FakeRouteKernel kernel;
  ASSERT_TRUE(kernel.Ready());
  kernel.QueueDump(10, 1, 1, true);
  kernel.QueueDump(10, 2, 2, true);
  kernel.QueueDump(192, 168, 7, false);
  auto device = NetlinkArpDeviceOver(kernel.TakeDeviceEnd());
  int error = 0;
  ASSERT_EQ(PutRouteRequest(*device, error), 0) << error;
  // The put itself reads the dumps: two are thrown away as interrupted, the third is kept, and
  // each took a request of its own.
  EXPECT_EQ(kernel.Requests(), 3);
  // Only the routes of the dump that ran undisturbed.
  EXPECT_EQ(RouteDestinations(*device), std::vector<std::string>{"192.168.7.0"});
}

TEST(NetlinkArpDevices, ATableThatKeepsChangingFailsThePut) {
  FakeRouteKernel kernel;
  ASSERT_TRUE(kernel.Ready());
  // Eight interrupted dumps wait, more than the four requests expected below, so the put ends at
  // its own limit and not for lack of replies.
  for (std::uint8_t i = 0; i < 8; ++i) kernel.QueueDump(10, i, 0, true);
  auto device = NetlinkArpDeviceOver(kernel.TakeDeviceEnd());
  int error = 0;
  EXPECT_EQ(PutRouteRequest(*device, error), -1);
  EXPECT_EQ(error, EAGAIN);
  EXPECT_EQ(kernel.Requests(), 4);
  EXPECT_TRUE(RouteDestinations(*device).empty());
}

}  // namespace
