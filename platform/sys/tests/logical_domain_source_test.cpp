// The logical-domain stand-in answering from fixture files as the library would: its
// defaults without files, the failures the errno files ask for, and the serial number's
// count and cut at a short buffer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/sys/logical_domain_source.h"

namespace {

class Folder {
 public:
  Folder() {
    char name[] = "/tmp/tvk_v12n_XXXXXX";
    path_ = mkdtemp(name) ? name : "";
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& Path() const { return path_; }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path_ + "/" + name, std::ios::binary) << bytes;
  }

 private:
  std::string path_;
};

}  // namespace

TEST(FileLogicalDomainSource, WithoutFilesNoLogicalDomains) {
  const FileLogicalDomainSource source("/nonexistent/v12n");
  EXPECT_EQ(source.Capabilities(), 0);
  const LogicalDomainAnswer roles = source.DomainRoles();
  EXPECT_EQ(roles.value, -1);
  EXPECT_EQ(roles.errorNumber, ENOTSUP);
  char buffer[8];
  const LogicalDomainAnswer serial = source.ChassisSerialNumber(buffer, sizeof buffer);
  EXPECT_EQ(serial.value, -1);
  EXPECT_EQ(serial.errorNumber, ENOTSUP);
  unsigned char bytes[16];
  const LogicalDomainAnswer uuid = source.DomainUUID(bytes);
  EXPECT_NE(uuid.value, 0);
  EXPECT_EQ(uuid.errorNumber, ENOTSUP);
  EXPECT_EQ(source.HostId(), ::gethostid());
}

TEST(FileLogicalDomainSource, NumbersAndErrorNumbersFromFiles) {
  struct Case {
    const char* capabilities;
    std::int64_t bits;
    const char* rolesFile;  // nullptr: none
    const char* rolesErrno;
    std::int64_t roles;
    int errorNumber;
  } cases[] = {
      {"7\n", 7, "1", nullptr, 1, 0},
      {"0x7", 7, "0x3\n", nullptr, 3, 0},
      {" 6 ", 6, "-1", nullptr, -1, 0},
      {"seven", 0, "1", "EIO\n", -1, EIO},
      {"", 0, "1", "2", -1, ENOENT},
      {"4", 4, nullptr, "ENOTSUP", -1, ENOTSUP},
      {"5", 5, "x", nullptr, -1, EINVAL},
      {"5", 5, "1", "bogus", -1, EINVAL},
  };
  for (const Case& c : cases) {
    Folder folder;
    folder.Write("capabilities", c.capabilities);
    if (c.rolesFile) folder.Write("roles", c.rolesFile);
    if (c.rolesErrno) folder.Write("roles.errno", c.rolesErrno);
    const FileLogicalDomainSource source(folder.Path());
    EXPECT_EQ(source.Capabilities(), c.bits) << c.capabilities;
    const LogicalDomainAnswer roles = source.DomainRoles();
    EXPECT_EQ(roles.value, c.roles) << c.rolesFile;
    EXPECT_EQ(roles.errorNumber, c.errorNumber) << c.rolesFile;
  }
}

TEST(FileLogicalDomainSource, SerialNumberCountAndCut) {
  Folder folder;
  const FileLogicalDomainSource source(folder.Path());
  folder.Write("serial", "AB1234567\n");
  char buffer[16];
  std::memset(buffer, '*', sizeof buffer);
  LogicalDomainAnswer answer = source.ChassisSerialNumber(buffer, sizeof buffer);
  EXPECT_EQ(answer.value, 10);
  EXPECT_STREQ(buffer, "AB1234567");
  // A short buffer holds what fits and its NUL; the count still is that of the whole.
  std::memset(buffer, '*', sizeof buffer);
  answer = source.ChassisSerialNumber(buffer, 4);
  EXPECT_EQ(answer.value, 10);
  EXPECT_STREQ(buffer, "AB1");
  EXPECT_EQ(buffer[4], '*');
  EXPECT_EQ(source.ChassisSerialNumber(buffer, 0).value, 10);
  folder.Write("serial.errno", "EACCES");
  answer = source.ChassisSerialNumber(buffer, sizeof buffer);
  EXPECT_EQ(answer.value, -1);
  EXPECT_EQ(answer.errorNumber, EACCES);
}

TEST(FileLogicalDomainSource, UuidBytesFromDigits) {
  Folder folder;
  const FileLogicalDomainSource source(folder.Path());
  folder.Write("uuid", "00112233445566778899AABBCCDDEEFF\n");
  unsigned char bytes[16] = {};
  ASSERT_EQ(source.DomainUUID(bytes).value, 0);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(bytes[i], 0x11 * i) << i;
  for (const char* bad : {"0011", "00112233445566778899aabbccddeefg", "00112233-4455-6677-8899-aabbccddeeff"}) {
    folder.Write("uuid", bad);
    const LogicalDomainAnswer answer = source.DomainUUID(bytes);
    EXPECT_NE(answer.value, 0) << bad;
    EXPECT_EQ(answer.errorNumber, EINVAL) << bad;
  }
}
