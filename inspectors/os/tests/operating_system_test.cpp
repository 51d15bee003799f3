// The operating-system record and its properties, over fixture machines and the running one:
// the os-release reading, release numbers, names, boot time and the DNS-name facet.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "data/system/tests/scratch_tree.h"
#include "fixture_machine.h"
#include "inspectors/general/process_record.h"
#include "inspectors/os/inspector_network_context.h"
#include "inspectors/os/operating_system.h"
#include "platform/sys/process_facts.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/types/tests/evaluation_support.h"
#include "testsupport/peer.h"

namespace {

// Checks the two parsers with tables of input, then evaluates relevance expressions over a fixture
// machine, an empty scratch root or the running system and compares the whole answer text. An
// answer reads "type: value", or "Error: ..." when evaluation fails; the constant here is the
// answer of a property that has no value. A fixture is set up before the expressions it serves,
// and files written or removed through it change what later evaluations find. For the running
// system the expected values come from outside programs.
constexpr const char* kNoValue = "Error: ArgumentDoesNotExist";

TEST(OperatingSystem, PrettyNameOfOsRelease) {
  // The 2040 filler bytes and a newline leave 6 of the 2047 bytes for the next line, so its key is
  // cut to "PRETTY" and matches nothing. The last row's line takes 17 bytes with its newline and
  // ends exactly at the limit.
  const std::string padding(2040, '#');
  // The key matches in any letter case and with blanks around it, and the last of several lines
  // wins. Surrounding quotes are dropped, but an empty quoted value keeps both quote characters.
  const struct {
    std::string file;
    std::string pretty;
  } cases[] = {
      {"NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", "Debian GNU/Linux 12 (bookworm)"},
      {"  pretty_name = Solaris 11.4  \n", "Solaris 11.4"},
      {"PRETTY_NAME=First\nPRETTY_NAME=Second\n", "Second"},
      // A further "=" in the value makes the line unusable.
      {"PRETTY_NAME=a=b\n", ""},
      {"PRETTY_NAME=\"\"\n", "\"\""},
      {"PRETTY_NAME=\"x\"\n", "x"},
      {"NAME=Only\n", ""},
      {"", ""},
      // The first 2047 bytes are all that is read.
      {padding + "\nPRETTY_NAME=Late\n", ""},
      {std::string(2047 - 17, '#') + "\nPRETTY_NAME=Edge", "Edge"},
  };
  for (const auto& c : cases) EXPECT_EQ(PrettyNameOfOsRelease(UText(c.file)), c.pretty) << c.file;
}

TEST(OperatingSystem, ReleaseNumbers) {
  // A leading "v" is skipped, parts after the third are ignored and missing parts are 0. A first
  // part with a letter after its digits counts as 0 while the next is still read: "2a.3" gives 0
  // and 3. The build 70000 would not fit in 16 bits.
  const struct {
    const char* release;
    std::uint32_t major, minor, build;
  } cases[] = {
      {"5.11", 5, 11, 0},      {"6.1.0-18-amd64", 6, 1, 0}, {"v2.3.4.5", 2, 3, 4}, {"none", 0, 0, 0},
      {"2a.3", 0, 3, 0},       {"", 0, 0, 0},               {"10.0.70000", 10, 0, 70000},
  };
  for (const auto& c : cases) {
    const ReleaseNumbers n = ParseReleaseNumbers(UText(c.release));
    EXPECT_EQ(n.major, c.major) << c.release;
    EXPECT_EQ(n.minor, c.minor) << c.release;
    EXPECT_EQ(n.build, c.build) << c.release;
  }
}

TEST(OperatingSystem, PropertiesOfAFixtureSystem) {
  // The first argument supplies the name, the version and the major and minor numbers; the second
  // answers both "release" and "build". As "5.11" has no third part, the build number and its two
  // halves are 0.
  FixtureMachine machine("5.11", "11.4.0.15.0");
  machine.Write("etc/os-release", "PRETTY_NAME=\"Oracle Solaris 11.4\"\n");
  CheckAnswers({
      {"operating system as string", "string: SunOS 5.11 (11.4.0.15.0)"},
      {"name of operating system", "string: SunOS 5.11"},
      {"release of operating system", "string: 11.4.0.15.0"},
      {"build of operating system", "string: 11.4.0.15.0"},
      {"version of operating system", "version: 5.11"},
      {"display name of operating system", "string: Oracle Solaris 11.4"},
      {"architecture of operating system", "string: i86pc"},
      {"machine of operating system", "string: i86pc"},
      {"major version of operating system", "integer: 5"},
      {"minor version of operating system", "integer: 11"},
      {"update level of operating system", "integer: 11"},
      {"build number of operating system", "integer: 0"},
      {"build number high of operating system", "integer: 0"},
      {"build number low of operating system", "integer: 0"},
      {"codename of operating system", kNoValue},
      {"product info string of operating system", kNoValue},
      {"unix of operating system", "boolean: True"},
      {"windows of operating system or linux of operating system or mac of operating system", "boolean: False"},
      {"android of operating system or embedded of operating system", "boolean: False"},
      {"little endian of operating system", "boolean: False"},
      {"big endian of operating system", "boolean: True"},
      {"hostname", "string: fixture-host"},
      {"host name", "string: fixture-host"},
      {"computer name", "string: fixture-host"},
      // The kernel's "(none)" is a domain never set.
      {"domain name", "string: "},
  });
}

TEST(OperatingSystem, DebianRelease) {
  // With an empty version string "release" is still an empty string, but "build" has no value, and
  // the system's text goes without its parentheses.
  FixtureMachine machine("6.1.0-18-amd64", "");
  CheckAnswers({
      {"operating system as string", "string: SunOS 6.1.0-18-amd64"},
      {"release of operating system", "string: "},
      {"build of operating system", kNoValue},
      // No os-release: the display name is the name.
      {"display name of operating system", "string: SunOS 6.1.0-18-amd64"},
      {"major version of operating system", "integer: 6"},
      {"minor version of operating system", "integer: 1"},
      {"build number of operating system", "integer: 0"},
  });
  machine.Write("proc/sys/kernel/domainname", "example.org\n");
  CheckAnswers({{"domainname", "string: example.org"}});
}

TEST(OperatingSystem, UnameFailureGivesTheUnknownSystem) {
  FixtureMachine machine;
  // Losing this one file fails the whole reading: "Unknown" takes the place of the release number
  // in the name, and the architecture has no value either.
  machine.Remove("proc/sys/kernel/ostype");
  CheckAnswers({
      {"name of operating system", "string: SunOS Unknown"},
      {"display name of operating system", "string: SunOS Unknown"},
      {"release of operating system", "string: "},
      {"version of operating system", kNoValue},
      {"architecture of operating system", kNoValue},
  });
}

TEST(OperatingSystem, NamesOfTheRunningSystem) {
  if (!TestPeer::Available("uname") || !TestPeer::Available("hostname")) GTEST_SKIP() << "no uname";
  const std::string srvm = TestPeer::Run("uname -srvm");
  const std::string s = TestPeer::Run("uname -s"), r = TestPeer::Run("uname -r"), v = TestPeer::Run("uname -v"),
                    m = TestPeer::Run("uname -m");
  // Keeps the first line only. Without a newline find gives npos, and substr then returns the
  // whole text.
  auto line = [](std::string text) { return text.substr(0, text.find('\n')); };
  // Four separate calls must add up to the combined one before their fields serve as expected
  // values.
  EXPECT_EQ(line(s) + " " + line(r) + " " + line(v) + " " + line(m), line(srvm));
  // "release" is compared with `uname -v`; the text of `uname -r` appears in the name instead.
  CheckAnswers({
      {"name of operating system", "string: " + line(s) + " " + line(r)},
      {"release of operating system", "string: " + line(v)},
      {"machine of operating system", "string: " + line(m)},
      {"architecture of operating system", "string: " + line(m)},
      {"hostname", "string: " + line(TestPeer::Run("hostname"))},
  });
  if (TestPeer::Available("domainname")) {
    const std::string domain = line(TestPeer::Run("domainname"));
    CheckAnswers({{"domain name", domain == "(none)" ? "string: " : "string: " + domain}});
  }
  const std::string pretty = line(TestPeer::Run(
      "python3 -c 'import platform; print(platform.freedesktop_os_release().get(\"PRETTY_NAME\", \"\"))' 2>/dev/null"));
  // An empty text means that python3 gave no name, so there is nothing to compare. With TVK_ROOT
  // set the inspectors read under another root than python3 does.
  if (!pretty.empty() && !std::getenv("TVK_ROOT")) {
    CheckAnswers({{"display name of operating system", "string: " + pretty}});
  }
}

TEST(OperatingSystem, BootTimeAndUptime) {
  // The running system's boot lies in the past, and the uptime reaches it from now.
  CheckAnswers({
      {"boot time of operating system < now", "boolean: True"},
      {"uptime of operating system > 0 * second", "boolean: True"},
      {"(now - boot time of it - uptime of it) of operating system < 5 * second", "boolean: True"},
  });
}

TEST(OperatingSystem, BootTimeWithoutBootRecordsIsTimeZero) {
  // No login records and no kernel boot time: the boot time is the time value zero.
  ScratchTree empty;
  LinuxProcessFacts facts(empty.Path());
  // Inspectors read these facts until the scope ends. It is declared last, so it ends before the
  // facts and the folder it depends on are gone.
  ProcessInspectors::ScopedInspectedProcessFacts scope(facts);
  // With boot at time zero the uptime is all the time since 1970, so now less the uptime falls
  // back on zero, within five seconds.
  CheckAnswers({
      {"boot time of operating system = \"Thu, 01 Jan 1970 00:00:00 +0000\" as time", "boolean: True"},
      {"(now - uptime of it) of operating system < \"Thu, 01 Jan 1970 00:00:05 +0000\" as time", "boolean: True"},
  });
}

// A host with only the network facet, answering as the test says.
class NetworkHost : public InspectorContext, public InspectorNetworkContext {};

// The name is handed over in memory from the caller's allocator, not as a pointer to the static
// text. No length is returned, so the copy includes the terminating zero: 17 bytes for 16
// characters.
bool Answer(char** name, InspectorNetworkContext::Allocator allocate) {
  static const char text[] = "host.example.org";
  *name = static_cast<char*>(allocate(sizeof text));
  std::memcpy(*name, text, sizeof text);
  return true;
}
bool NoName(char**, InspectorNetworkContext::Allocator) { return false; }

TEST(OperatingSystem, DnsNameThroughTheNetworkFacet) {
  CheckAnswers({{"dns name", "Error: NoInspectorContext"}});
  NetworkHost host;
  // One guard serves the three evaluations below; it was made with the host's address, so
  // callbacks set on the host later take effect.
  CompiledGuardPtr guard(CompiledGuard::Create(&host));
  EXPECT_EQ(Evaluate(*guard, "dns name"), "Error: InspectorNetworkContextError");
  // A callback that returns false means there is no name, which is a missing value; a callback not
  // set at all is an error of the facet.
  host.GetDnsName = NoName;
  EXPECT_EQ(Evaluate(*guard, "dns name"), kNoValue);
  host.GetDnsName = Answer;
  EXPECT_EQ(Evaluate(*guard, "dns name"), "string: host.example.org");
}

}  // namespace
