// The hardware inspectors over the logical-domain stand-in's fixture files (in the private
// root of this test binary): the virtual test's table, the serial number and its host-id
// fallback against the hostid command, and the domain's UUID against Python's uuid module.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "inspectors/general/logical_domain.h"
#include "platform/system_paths.h"
#include "relevance/types/tests/evaluation_support.h"
#include "testsupport/peer.h"

namespace {

// The stand-in's folder with the given files, gone again with the object.
class Fixture {
 public:
  explicit Fixture(const std::map<std::string, std::string>& files) : folder_(SystemPaths::Map("/etc/v12n")) {
    std::filesystem::create_directories(folder_);
    for (const auto& [name, bytes] : files) std::ofstream(folder_ + "/" + name, std::ios::binary) << bytes;
  }
  ~Fixture() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

 private:
  std::string folder_;
};

// Answers given in the test, for what no fixture file can say.
struct GivenSource : LogicalDomainSource {
  std::int64_t serialCount = -1;
  std::string serialBytes;
  int serialError = ENOTSUP;
  long hostId = 0;

  std::int64_t Capabilities() const override { return 0; }
  LogicalDomainAnswer DomainRoles() const override { return {-1, ENOTSUP}; }
  LogicalDomainAnswer ChassisSerialNumber(char* buffer, std::size_t size) const override {
    std::memcpy(buffer, serialBytes.data(), std::min(serialBytes.size(), size));
    return {serialCount, serialCount == -1 ? serialError : 0};
  }
  LogicalDomainAnswer DomainUUID(unsigned char (&)[16]) const override { return {1, ENOTSUP}; }
  long HostId() const override { return hostId; }
};

std::string HostIdCommand() { return TestPeer::TrimTrailingNewlines(TestPeer::Run("hostid")); }

}  // namespace

TEST(Hardware, VirtualByCapabilitiesAndRoles) {
  const std::string error = "Error: SparcVirtualizationError";
  struct Case {
    std::map<std::string, std::string> files;
    std::string answer;
  } cases[] = {
      // Without all three capability bits roles are never asked: their failure would show.
      {{}, "boolean: False"},
      {{{"capabilities", "0"}, {"roles.errno", "EIO"}}, "boolean: False"},
      {{{"capabilities", "1"}, {"roles.errno", "EIO"}}, "boolean: False"},
      {{{"capabilities", "2"}, {"roles.errno", "EIO"}}, "boolean: False"},
      {{{"capabilities", "6"}, {"roles.errno", "EIO"}}, "boolean: False"},
      {{{"capabilities", "3"}, {"roles.errno", "EIO"}}, "Error: ArgumentDoesNotExist"},
      {{{"capabilities", "7"}, {"roles", "1"}}, "boolean: False"},
      {{{"capabilities", "7"}, {"roles", "0xf"}}, "boolean: False"},
      {{{"capabilities", "7"}, {"roles", "0"}}, "boolean: True"},
      {{{"capabilities", "7"}, {"roles", "2"}}, "boolean: True"},
      {{{"capabilities", "0xf"}, {"roles", "6"}}, "boolean: True"},
      {{{"capabilities", "7"}, {"roles", "-1"}}, error},
      {{{"capabilities", "7"}, {"roles.errno", "ENOTSUP"}}, error},
  };
  for (const Case& c : cases) {
    const Fixture fixture(c.files);
    EXPECT_EQ(Evaluate("virtual of hardware"), c.answer) << (c.files.empty() ? "" : c.files.begin()->second);
  }
  const Fixture fixture({{"capabilities", "7"}, {"roles.errno", "EIO"}});
  try {
    LogicalDomain::IsVirtual();
    ADD_FAILURE() << "no failure";
  } catch (const SparcVirtualizationError& failure) {
    EXPECT_EQ(failure.errorNumber, EIO);
    EXPECT_EQ(failure.GetErrorText().ToStdString(), std::strerror(EIO));
  }
}

TEST(Hardware, SerialFromTheLibraryOrTheHostId) {
  ASSERT_TRUE(TestPeer::Available("hostid"));
  const std::uint32_t hostId = static_cast<std::uint32_t>(std::stoul(HostIdCommand(), nullptr, 16));
  char digits[9];
  std::snprintf(digits, sizeof digits, "%x", hostId);
  const std::string fallback = std::string("string: ") + digits;
  struct Case {
    std::map<std::string, std::string> files;
    std::string answer;
  } cases[] = {
      {{}, fallback},
      {{{"serial.errno", "ENOTSUP"}}, fallback},
      {{{"serial.errno", "ENOENT"}}, fallback},
      {{{"serial.errno", std::to_string(ENOTSUP)}}, fallback},
      {{{"serial.errno", "EIO"}}, "Error: SparcVirtualizationError"},
      {{{"serial", "AK00123456\n"}}, "string: AK00123456"},
      {{{"serial", ""}}, "string: "},
      // The library cuts a serial number longer than the buffer; so does the answer.
      {{{"serial", std::string(2000, 'x')}}, "string: " + std::string(1023, 'x')},
  };
  for (const Case& c : cases) {
    const Fixture fixture(c.files);
    EXPECT_EQ(Evaluate("serial of hardware"), c.answer) << (c.files.empty() ? "" : c.files.begin()->first);
  }
}

TEST(Hardware, SerialEdgesTheLibraryMayAnswer) {
  struct Case {
    std::int64_t count;
    std::string bytes;
    long hostId;
    std::string serial;
  } cases[] = {
      {-1, "", 0, "0"},
      {-1, "", 0x1f, "1f"},
      {-1, "", static_cast<long>(0xdeadbeefL), "deadbeef"},
      {-1, "", -1, "ffffffff"},
      {-1, "", static_cast<long>(0x7fffffff00000010L), "10"},
      {0, "never read", 0, ""},
      {1, std::string(1, '\0'), 0, ""},
      {4, std::string("abc\0", 4), 0, "abc"},
      {5000, std::string(1023, 'y') + '\0', 0, std::string(1023, 'y')},
  };
  for (const Case& c : cases) {
    GivenSource source;
    source.serialCount = c.count;
    source.serialBytes = c.bytes;
    source.hostId = c.hostId;
    EXPECT_EQ(ChassisSerialNumber(source).View().ToStdString(), c.serial) << c.count << " " << c.hostId;
  }
  GivenSource failing;
  failing.serialError = EPERM;
  EXPECT_THROW(ChassisSerialNumber(failing), SparcVirtualizationError);
}

TEST(Hardware, UuidAgainstPython) {
  std::string bytes;
  for (unsigned seed = 1; seed <= 20; ++seed) bytes += TestPeer::Hex(TestPeer::Bytes(16, seed)) + "\n";
  std::istringstream python(TestPeer::RunWithStdin(
      "python3 -c 'import sys, uuid\n"
      "for line in sys.stdin: print(line.strip(), uuid.UUID(bytes=bytes.fromhex(line.strip())))'",
      bytes));
  std::string hex, text;
  int count = 0;
  while (python >> hex >> text) {
    ++count;
    const Fixture fixture({{"uuid", hex}});
    EXPECT_EQ(Evaluate("uuid of hardware as string"), "string: " + text) << hex;
    EXPECT_EQ(Evaluate("uuid of hardware = \"" + hex + "\""), "boolean: True") << hex;
  }
  EXPECT_EQ(count, 20);
  const std::string missing = "Error: ArgumentDoesNotExist";
  for (const auto& [files, answer] : std::map<std::map<std::string, std::string>, std::string>{
           {{}, missing},
           {{{"uuid.errno", "ENOENT"}}, missing},
           {{{"uuid.errno", "ENOTSUP"}}, missing},
           {{{"uuid.errno", "EFAULT"}}, "Error: SparcVirtualizationError"},
       }) {
    const Fixture fixture(files);
    EXPECT_EQ(Evaluate("uuid of hardware"), answer);
  }
}

TEST(Hardware, NeverProxied) {
  for (const char* capabilities : {"0", "7"}) {
    const Fixture fixture({{"capabilities", capabilities}, {"roles", "0"}});
    EXPECT_EQ(Evaluate("proxied of hardware"), "boolean: False");
    EXPECT_EQ(Evaluate("exists hardware"), "boolean: True");
  }
}
