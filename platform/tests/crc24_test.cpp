/*
 * Checks the CRC24 receiver against fixed values and, where gpg is installed, against the checksum
 * line that gpg writes for the same bytes.
 */
#include "platform/memory/crc24.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include <unistd.h>
#include "testsupport/peer.h"

namespace {

std::uint32_t Crc24Of(const std::string& bytes) {
  CRC24 crc;
  crc.Receive(UText(bytes));
  return crc.Checksum();
}

std::string RunCommand(const std::string& command) { return TestPeer::Run(command); }

// The checksum line of an OpenPGP armour: "=" and the base64 of three big-endian bytes.
std::uint32_t ArmourChecksum(const std::string& armour) {
  std::size_t at = armour.find("\n=");
  // More than 24 bits, so a missing checksum line cannot equal a real checksum and the comparison
  // fails.
  if (at == std::string::npos) return ~0u;
  const std::string line = armour.substr(at + 2, 4);
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::uint32_t value = 0;
  // Four digits of six bits make the 24-bit value: "twTO" has the indexes 45, 48, 19 and 14, which
  // give 0xB704CE.
  for (char c : line) value = (value << 6) | static_cast<std::uint32_t>(alphabet.find(c));
  return value;
}

TEST(CRC24, KnownValues) {
  // With no input the result is the start value of the OpenPGP CRC.
  EXPECT_EQ(Crc24Of(""), 0xB704CEu);
  EXPECT_EQ(Crc24Of("123456789"), 0x21CF02u);
  CRC24 crc;
  crc.Receive(UText("1234"));
  crc.Begin();  // starts over
  crc.Receive(UText("123"));
  crc.Write(UText("456789"));
  EXPECT_EQ(crc.Checksum(), 0x21CF02u);
}

TEST(CRC24, MatchesTheArmourChecksumOfGpg) {
  if (RunCommand("command -v gpg").empty()) GTEST_SKIP() << "gpg is not installed";
  EXPECT_EQ(ArmourChecksum(RunCommand("printf 123456789 | gpg --enarmor 2>/dev/null")), 0x21CF02u);
  // The fixed seed gives the same 3000 bytes on each run. They go to gpg through a file because
  // random bytes may hold NUL or quotes, which a command line cannot carry as they are.
  std::mt19937 random(24);
  char path[] = "/tmp/crc24-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  std::string bytes(3000, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
  const std::uint32_t expected = ArmourChecksum(RunCommand(std::string("gpg --enarmor < ") + path + " 2>/dev/null"));
  unlink(path);
  EXPECT_EQ(Crc24Of(bytes), expected);
}

}  // namespace
