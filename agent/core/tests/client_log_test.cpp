/*
 * Writes entries through separate Log objects and through the shared one, then reads the day's
 * file and its backup to check the banner, the size limit, the pruning and the copy in the event
 * log. A fresh Log object stands for a newly started process, since each writes its own banner
 * before its first entry. Host facts in the expected text come from shell commands, a source apart
 * from the code being tested.
 */
#include "agent/core/client_log.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>

#include "agent/core/tests/core_test_support.h"
#include "platform/files/site_file_kind.h"
#include "platform/version_resource.h"
#include "settings/client_option_table.h"
#include "sites/site.h"
#include "testsupport/immutable_file.h"
#include "testsupport/peer.h"

namespace {

using namespace CoreTests;

class ClientLogTest : public CoreTest {};

std::string TodaysLog() { return LogsFolder() + "/" + DateText("%Y%m%d") + ".log"; }
std::string TodaysBackup() { return LogsFolder() + "/" + DateText("%Y%m%d") + ".bkg"; }

// The command's closing newline is cut off so that the output can be matched inside a line.
std::string Peer(const std::string& command) { return TestPeer::TrimTrailingNewlines(TestPeer::Run(command)); }

// A final newline adds no empty element, so the last element is the last entry; empty lines in
// between are kept. The count of lines after the banner relies on this.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

TEST_F(ClientLogTest, ANewFileStartsWithTheByteOrderMarkAndTheBanner) {
  Log log;
  log.Write(UText(), UText(), UText("first entry"));
  const std::string text = ReadFile(TodaysLog());
  ASSERT_GE(text.size(), 3u);
  EXPECT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
  // The three bytes of the mark are skipped, or the first line would not equal the row of stars.
  const std::vector<std::string> lines = Lines(text.substr(3));
  const std::string stars(44, '*');
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0], stars) << "a new file has no empty line before the banner";
  EXPECT_EQ(lines[1], "Current Date: " + DateText("%B %-d, %Y"));
  EXPECT_EQ(lines[2], "   Client version " + std::string(kProductVersion) + " built for Solaris 11 Sparc running on sysname:" +
                          Peer("uname -s") + " release:" + Peer("uname -r") + " arch:" + Peer("uname -m"));
  EXPECT_EQ(lines[3], "   Current Balance Settings: Use CPU: True Entitlement: 0 WorkIdle: 10 SleepIdle: 480");
  auto has = [&](const std::string& wanted) { return std::find(lines.begin(), lines.end(), wanted) != lines.end(); };
  EXPECT_TRUE(has("   Host name: " + Peer("hostname")));
  EXPECT_TRUE(has("   Process ID: " + std::to_string(::getpid())));
  EXPECT_TRUE(has("   File Log Location: " + LogsFolder()));
  EXPECT_TRUE(has("   Agent internal character set: UTF-8"));
  // This test sets up no event log, so the banner must leave its detail level out.
  EXPECT_FALSE(has("   EMSG Logging Detail Level set to: 0"));
  // The search starts at the second line because the first is the same row of stars that opens the
  // banner.
  const auto closing = std::find(lines.begin() + 1, lines.end(), stars);
  ASSERT_NE(closing, lines.end());
  // Three lines remain: the closing stars, the heading and the entry. With an empty site name and
  // address the heading ends right after " - ".
  ASSERT_EQ(lines.end() - closing, 3);
  EXPECT_TRUE(std::regex_match(closing[1], std::regex(R"(At \d\d:\d\d:\d\d [+-]\d{4} - )"))) << closing[1];
  EXPECT_EQ(closing[2], "   first entry");
}

TEST_F(ClientLogTest, BannerFollowsTheSettingsAndComesAgainForTheNextProcess) {
  UseEventLog(3, {{"_TVKClient_Resource_UseCpuTime", "0"}});
  {
    // The scope destroys the first log before the second one opens the same file.
    Log first;
    first.Write(UText(), UText(), UText("from the first process"));
  }
  Log second;
  second.Write(UText(), UText(), UText("from the second process"));
  const std::string text = ReadFile(TodaysLog());
  const std::string stars(44, '*');
  EXPECT_NE(text.find("   from the first process\n\n" + stars + "\nCurrent Date: "), std::string::npos)
      << "a banner after content opens with an empty line";
  // With CPU use turned off the line has no "Entitlement" part, which the default banner shows.
  EXPECT_NE(text.find("   Current Balance Settings: Use CPU: False WorkIdle: 10 SleepIdle: 480\n"), std::string::npos);
  EXPECT_NE(text.find("   EMSG Logging file: " + EventLogPath() + "\n   EMSG Logging Detail Level set to: 3\n"),
            std::string::npos);
  // rfind gives the last occurrence, so position 0 proves that the mark was not written again with
  // the second banner.
  EXPECT_EQ(text.rfind("\xEF\xBB\xBF"), 0u) << "one byte-order mark, at the start";
}

TEST_F(ClientLogTest, ReachingTheSizeLimitTwiceKeepsTheFirstBackup) {
  UseClientSettings({{"_TVKClient_Log_MaxSize", "3000"}});
  Log log;
  // Counts the entries written. The loop ends when a backup appears, or at 1000 entries, so that a
  // log that never fills fails the assertion instead of looping on.
  int written = 0;
  while (!Exists(TodaysBackup()) && written < 1000) log.Write(UText(), UText(), UText("entry " + std::to_string(written++)));
  ASSERT_TRUE(Exists(TodaysBackup()));
  const std::string firstBackup = ReadFile(TodaysBackup());
  EXPECT_NE(firstBackup.find("   entry 0\n"), std::string::npos);
  // The entry that found the file full went to a fresh file.
  EXPECT_EQ(ReadFile(TodaysLog()).substr(0, 3), "\xEF\xBB\xBF");
  // The counter has already moved past the entry that brought the backup about: if that was "entry
  // 20", written is 21.
  const std::string last = "entry " + std::to_string(written - 1);
  EXPECT_NE(ReadFile(TodaysLog()).find("   " + last + "\n"), std::string::npos);

  // The number of the next entry. The loop runs until that entry has vanished from the log, which
  // means the file was started over a second time; "written == mark" lets it write the entry
  // before looking for it.
  const int mark = written;
  while (ReadFile(TodaysLog()).find("   entry " + std::to_string(mark) + "\n") != std::string::npos || written == mark)
    log.Write(UText(), UText(), UText("entry " + std::to_string(written++)));
  // The second full file is dropped rather than saved, so entry mark is now in neither file.
  EXPECT_EQ(ReadFile(TodaysBackup()), firstBackup);
  const std::string fresh = ReadFile(TodaysLog());
  EXPECT_EQ(fresh.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(fresh.find("   entry " + std::to_string(mark) + "\n"), std::string::npos);
  EXPECT_NE(fresh.find("   entry " + std::to_string(written - 1) + "\n"), std::string::npos);
}

TEST_F(ClientLogTest, PruningDeletesOnlyDatedFilesPastTheRetention) {
  // Each dated file last written on its day, as the disk's own times show it.
  struct Case {
    std::string name;
    bool kept;
    const char* written;
  } cases[] = {
      {DateText("%Y%m%d", "11 days ago") + ".log", false, "11 days ago"},
      {DateText("%Y%m%d", "11 days ago") + ".bkg", false, "11 days ago"},
      {DateText("%Y%m%d", "400 days ago") + ".log", false, "400 days ago"},
      {DateText("%Y%m%d", "10 days ago") + ".log", true, "10 days ago"},
      {DateText("%Y%m%d", "10 days ago") + ".bkg", true, "10 days ago"},
      {"notadate.log", true, "now"},
      {DateText("%Y", "1 year ago") + "1301.log", true, "now"},
      {"19700101.log", true, "now"},
      {DateText("%Y%m%d", "11 days ago") + ".txt", true, "11 days ago"},
  };
  for (const Case& c : cases) {
    // Written before touch runs, since writing afterwards would set the file's time back to now.
    WriteFile(LogsFolder() + "/" + c.name, "old");
    TestPeer::Run("touch -d '" + std::string(c.written) + "' '" + LogsFolder() + "/" + c.name + "'");
  }
  // The first entry alone sets off the pruning. Files 11 days old go and those 10 days old stay,
  // logs and backups alike. A name that is no date, such as one with month 13, and another
  // extension are passed over.
  Log log;
  log.Write(UText(), UText(), UText("prunes on its first entry"));
  for (const Case& c : cases) EXPECT_EQ(Exists(LogsFolder() + "/" + c.name), c.kept) << c.name;

  // A new retention prunes at once, without waiting for an entry: at 0 the file of ten days ago
  // goes, while today's stays.
  log.SetRetentionDays(0);
  EXPECT_FALSE(Exists(LogsFolder() + "/" + cases[3].name));
  EXPECT_TRUE(Exists(TodaysLog()));
}

// A clock set a year ahead makes every day file look old: the newest day is the one the log writes
// in, or wrote in last, and it stays with its backup; the older ones go.
TEST_F(ClientLogTest, PruningNeverTakesTheDayInUse) {
  const std::string inUse = DateText("%Y%m%d", "400 days ago");
  const std::string older = DateText("%Y%m%d", "401 days ago");
  for (const std::string& name : {inUse + ".log", inUse + ".bkg", older + ".log", older + ".bkg"})
    WriteFile(LogsFolder() + "/" + name, "old");
  // Called with no Log open: both days are far past the ten, yet the newer one counts as the day
  // in use.
  PruneDatedFiles(FileLocation(LogsFolder()), SiteFileKind::Log, 10);
  EXPECT_TRUE(Exists(LogsFolder() + "/" + inUse + ".log"));
  EXPECT_FALSE(Exists(LogsFolder() + "/" + older + ".log"));
  Log log;
  // Today's log made before the prune, as a start whose clock is a year ahead makes it.
  log.Write(UText(), UText(), UText("first entry"));
  // Prunes again now that today's file is the newest; the day 400 days ago must still stay.
  log.SetRetentionDays(10);
  EXPECT_TRUE(Exists(TodaysLog()));
  EXPECT_TRUE(Exists(LogsFolder() + "/" + inUse + ".log")) << "the day last in use went with today's log there";
  EXPECT_TRUE(Exists(LogsFolder() + "/" + inUse + ".bkg")) << "the day in use keeps its backup";
  EXPECT_FALSE(Exists(LogsFolder() + "/" + older + ".bkg"));
}

// An old file that cannot be deleted is left for the next day: every line is still written at
// once, and the other old files are pruned.
TEST_F(ClientLogTest, AnOldFileThatCannotBeDeletedNeitherStopsNorHoldsTheLog) {
  const std::string stuck = LogsFolder() + "/" + DateText("%Y%m%d", "20 days ago") + ".log";
  const std::string older = LogsFolder() + "/" + DateText("%Y%m%d", "30 days ago") + ".log";
  const std::string backup = LogsFolder() + "/" + DateText("%Y%m%d", "30 days ago") + ".bkg";
  for (const std::string& path : {stuck, older, backup}) WriteFile(path, "old");
  const TestPeer::ImmutableFile immutable(stuck);
  // Setting the immutable flag needs privileges and a file system that supports it; without the
  // flag the delete would succeed and the test would show nothing.
  if (!immutable.Made()) GTEST_SKIP() << "chattr +i is refused here";
  Log log;
  // A steady clock, so that a change of the system time cannot distort the measured span.
  const auto start = std::chrono::steady_clock::now();
  log.Write(UText(), UText(), UText("first entry"));
  log.Write(UText(), UText(), UText("second entry"));
  // Prunes a second time, so the refused delete is met again between two entries.
  log.SetRetentionDays(5);
  log.Write(UText(), UText(), UText("third entry"));
  // One refused delete retried would hold the first line alone for ten seconds.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  const std::string text = ReadFile(TodaysLog());
  for (const char* line : {"   first entry\n", "   second entry\n", "   third entry\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  EXPECT_TRUE(Exists(stuck));
  EXPECT_FALSE(Exists(older));
  EXPECT_FALSE(Exists(backup));
}

// The range is 0 to 366 and both ends hold: 365 goes up to 366 and stays there, 1 goes down to 0
// and stays there. The value is unsigned, so a step below 0 would otherwise wrap to a huge number.
TEST_F(ClientLogTest, RetentionDaysStayWithinTheirRange) {
  Log log;
  log.ResetRetentionDays();
  EXPECT_EQ(log.GetRetentionDays(), 90u);
  log.SetRetentionDays(365);
  log.IncrementRetentionDays();
  log.IncrementRetentionDays();
  EXPECT_EQ(log.GetRetentionDays(), 366u);
  log.SetRetentionDays(1);
  log.DecrementRetentionDays();
  log.DecrementRetentionDays();
  EXPECT_EQ(log.GetRetentionDays(), 0u);
}

TEST_F(ClientLogTest, LinesReachTheEventLogAndShutdownKeepsItsReason) {
  UseEventLog(10);
  // The "%20" in the address is there to show that the heading writes it decoded, as a space.
  Site* site = NewSite(SiteDescriptor(), UText("http://relay.example:52311/cgi-bin/a%20b"), UText("actionsite"), UText());
  LogMessage(UText("plain line"));
  LogSiteStatus(*site, UText("site line"));
  LogCString("local text");
  Log::Instance().WriteShutdown(UText("Service stopped"));
  Site::Delete(site);
  // Closed before the files are read back.
  Log::Instance().Close();

  const std::string text = ReadFile(TodaysLog());
  EXPECT_TRUE(std::regex_search(text, std::regex(R"(At \d\d:\d\d:\d\d [+-]\d{4} - actionsite \(http://relay.example:52311/cgi-bin/a b\)\n   site line\n)")))
      << text;
  EXPECT_NE(text.find("   Client shutdown (Service stopped)\n"), std::string::npos);
  const std::string events = ReadFile(EventLogPath());
  for (const char* line : {"DebugMessage plain line", "DebugMessage site line", "DebugMessage local text",
                           "DebugMessage Client shutdown (Service stopped)"})
    EXPECT_NE(events.find(std::string(line) + " \n"), std::string::npos) << line;
  // Invalidated first, so that the reason is looked up again and not answered from values the
  // tables already held.
  EnsureClientOptionTables().InvalidateAll();
  EXPECT_EQ(GetStringClientOption(34), "Service stopped");
}
