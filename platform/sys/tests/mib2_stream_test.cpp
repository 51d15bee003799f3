// The getmsg of the queued devices: parts handed out as far as the caller's buffers take them,
// with what is left reported; and the netlink stand-in's refusal of a malformed request.
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/sys/mib2_stream.h"

namespace {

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
  EXPECT_EQ(device->GetMessage(&c, nullptr, nullptr, error), Mib2::MoreControl | Mib2::MoreData);
  EXPECT_EQ(std::string(control, c.length), "01234567");
  EXPECT_EQ(device->GetMessage(&c, &d, nullptr, error), Mib2::MoreData);
  EXPECT_EQ(std::string(control, c.length), "89");
  EXPECT_EQ(std::string(data, d.length), "abcde");
  EXPECT_EQ(device->GetMessage(nullptr, &d, nullptr, error), 0);
  EXPECT_EQ(std::string(data, d.length), "fgh");
  // A message without a data part.
  EXPECT_EQ(device->GetMessage(&c, &d, nullptr, error), 0);
  EXPECT_EQ(std::string(control, c.length), "ctl");
  EXPECT_EQ(d.length, -1);
  // Nothing is left.
  EXPECT_EQ(device->GetMessage(&c, &d, nullptr, error), 0);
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
  control.length = 3;
  EXPECT_EQ(device->PutMessage(&control, nullptr, 0, error), -1);
}

TEST(NetlinkArpDevices, AnswersWithTheIPGroupFirstAndEndsWithTheFinalAcknowledgement) {
  int error = 0;
  auto device = NetlinkArpDevices().Open("/dev/arp", error);
  ASSERT_TRUE(device) << error;
  std::string request = Mib2::Control(Mib2::OptionManagementRequest, Mib2::Current, Mib2::IPLevel, 0, 1);
  StreamBuffer put{static_cast<int>(request.size()), static_cast<int>(request.size()), request.data()};
  ASSERT_EQ(device->PutMessage(&put, nullptr, 0, error), 0) << error;
  std::vector<char> control(512), data(1 << 20);
  std::vector<std::uint32_t> names;
  for (int i = 0; i < 3; ++i) {
    StreamBuffer c{512, 0, control.data()};
    const int result = device->GetMessage(&c, nullptr, nullptr, error);
    ASSERT_GE(c.length, 28);
    const std::uint32_t length = Mib2::ReadWord(control.data() + Mib2::LengthOffset);
    if (length == 0) {
      EXPECT_EQ(result, 0);
      break;
    }
    EXPECT_EQ(result, Mib2::MoreData);
    names.push_back(Mib2::ReadWord(control.data() + Mib2::NameOffset));
    StreamBuffer d{static_cast<int>(data.size()), 0, data.data()};
    EXPECT_EQ(device->GetMessage(nullptr, &d, nullptr, error), 0);
    EXPECT_EQ(static_cast<std::uint32_t>(d.length), length);
    if (names.back() == Mib2::IPGroup) {
      EXPECT_EQ(Mib2::ReadWord(data.data() + Mib2::RouteEntrySizeOffset), Mib2::MinimumRouteEntrySize);
    } else {
      EXPECT_EQ(length % Mib2::MinimumRouteEntrySize, 0u);
    }
  }
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), Mib2::IPGroup);
}

}  // namespace
