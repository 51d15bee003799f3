// The client log's headings and day files under a clock the test sets: the test binary runs
// again under libfaketime, reading the times and entries from a script, and the log it
// leaves is compared with what the headings must be.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "agent/core/client_log.h"
#include "agent/core/tests/core_test_support.h"
#include "platform/files/storage_locations.h"
#include "testsupport/peer.h"

namespace {

using namespace CoreTests;

// Where this file does not exist the tests that need it are skipped, not failed.
const char* kFakeTimeLibrary = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

std::string ScriptPath() { return Root() + "/time-script.txt"; }
std::string StampPath() { return Root() + "/fake-time.txt"; }

// The log lines after the banner's closing separator (the byte-order mark removed).
std::string Entries(const std::string& path) {
  const std::string text = ReadFile(path);
  const std::string stars(44, '*');
  // Keeps the start of the last row of stars, which closes the last banner; stepping on by one
  // lets the search go forward.
  std::size_t at = 0, last = std::string::npos;
  while ((at = text.find(stars + "\n", at)) != std::string::npos) last = at++;
  // 45 is the 44 stars and their newline. A text with no such row is returned whole.
  return last == std::string::npos ? text : text.substr(last + 45);
}

class ClientLogTimeTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    // A skip during set-up keeps the test's body from running.
    if (!Exists(kFakeTimeLibrary)) GTEST_SKIP() << "libfaketime is not installed (scripts/packages.txt)";
  }
  ChildResult RunScript(const std::string& script) {
    WriteFile(ScriptPath(), script);
    // The library takes its time from this file, so it must exist before the child starts; the
    // script's "time" lines then overwrite it.
    WriteFile(StampPath(), "2026-12-16 10:00:00\n");
    // FAKETIME_NO_CACHE makes the library read the stamp again at each call, so a new time counts
    // at once. TZ gives the "+0000" in the headings, and the ASAN option lets a sanitizer build
    // start although another library is loaded ahead of its own.
    return RunChild("ClientLogTimeChild.DISABLED_RunScript",
                    {std::string("LD_PRELOAD=") + kFakeTimeLibrary, "FAKETIME_TIMESTAMP_FILE=" + StampPath(),
                     "FAKETIME_NO_CACHE=1", "TZ=UTC", "ASAN_OPTIONS=verify_asan_link_order=0",
                     "TVK_CORE_SCRIPT=" + ScriptPath()});
  }
  // Asks the system's date command under the same library, as a second source for the expected
  // text; LC_ALL=C keeps day and month names English.
  std::string FakeDate(const std::string& stamp, const std::string& format) {
    return TestPeer::TrimTrailingNewlines(TestPeer::Run(std::string("LD_PRELOAD=") + kFakeTimeLibrary + " FAKETIME='" +
                                                        stamp + "' TZ=UTC LC_ALL=C date '+" + format + "'"));
  }
};

}  // namespace

// Script lines: "time <stamp>" sets the clock, "log <text>" writes an entry, "setting <name>
// <value>" makes that the one client setting.
TEST(ClientLogTimeChild, DISABLED_RunScript) {
  const char* script = std::getenv("TVK_CORE_SCRIPT");
  const char* stamp = std::getenv("FAKETIME_TIMESTAMP_FILE");
  // Both variables come from RunScript, so the child fails when it is started without them.
  ASSERT_TRUE(script && stamp);
  // Set before the first entry, so that the log lands where the parent reads it.
  StorageLocations::SetStorageLocation(FileLocation(StorageFolder()));
  std::ifstream in(script);
  for (std::string line; std::getline(in, line);) {
    // Only the first space splits the line, so a stamp such as "2026-12-16 10:00:00" keeps the one
    // inside it.
    const std::size_t space = line.find(' ');
    const std::string command = line.substr(0, space), rest = line.substr(space + 1);
    if (command == "time") {
      WriteFile(stamp, rest + "\n");
    } else if (command == "log") {
      LogMessage(UText(rest));
    } else if (command == "setting") {
      const std::size_t split = rest.find(' ');
      UseClientSettings({{rest.substr(0, split), rest.substr(split + 1)}});
    }
  }
}

// A heading is written only when the second changes: five entries in three different seconds give
// three headings, and the gap from :01 to :05 adds nothing.
TEST_F(ClientLogTimeTest, EntriesOfOneSecondShareOneHeading) {
  const ChildResult child = RunScript(
      "time 2026-12-16 10:00:00\nlog one\nlog two\ntime 2026-12-16 10:00:01\nlog three\nlog four\n"
      "time 2026-12-16 10:00:05\nlog five\n");
  ASSERT_EQ(child.status, 0) << child.out << child.err;
  EXPECT_EQ(Entries(LogsFolder() + "/20261216.log"),
            "At 10:00:00 +0000 - \n   one\n   two\n"
            "At 10:00:01 +0000 - \n   three\n   four\n"
            "At 10:00:05 +0000 - \n   five\n");
  // Read whole, because Entries cuts off the mark and the banner checked here.
  const std::string text = ReadFile(LogsFolder() + "/20261216.log");
  EXPECT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_NE(text.find("\nCurrent Date: " + FakeDate("2026-12-16 10:00:00", "%B %-d, %Y") + "\n"), std::string::npos);
}

// The setting comes before the first entry so that it already holds for it. Two entries of the
// same second then repeat the full stamp, with no shared heading and no indent.
TEST_F(ClientLogTimeTest, DetailedTimestampsHeadEveryEntryOnItsOwnLine) {
  const ChildResult child = RunScript(
      "setting _TVKClient_Log_TimestampsDetail 1\ntime 2026-12-16 10:00:00\nlog one\nlog two\n");
  ASSERT_EQ(child.status, 0) << child.out << child.err;
  const std::string stamp = FakeDate("2026-12-16 10:00:00", "%a, %d %b %Y %H:%M:%S %z");
  EXPECT_EQ(Entries(LogsFolder() + "/20261216.log"), stamp + " - one\n" + stamp + " - two\n");
}

// One second apart, yet each entry goes to the file of its own day. The new file gets its own mark
// and banner although the process is the same.
TEST_F(ClientLogTimeTest, TheFirstEntryAfterMidnightStartsTheNextDaysFile) {
  const ChildResult child = RunScript(
      "time 2026-12-16 23:59:59\nlog late\ntime 2026-12-17 00:00:00\nlog early\n");
  ASSERT_EQ(child.status, 0) << child.out << child.err;
  EXPECT_EQ(Entries(LogsFolder() + "/20261216.log"), "At 23:59:59 +0000 - \n   late\n");
  EXPECT_EQ(Entries(LogsFolder() + "/20261217.log"), "At 00:00:00 +0000 - \n   early\n");
  const std::string next = ReadFile(LogsFolder() + "/20261217.log");
  EXPECT_EQ(next.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_NE(next.find("\nCurrent Date: December 17, 2026\n"), std::string::npos);
}
