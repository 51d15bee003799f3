// The measurement log in a temporary folder, its lines compared with what python3 writes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <vector>

#include "actions/measure_logger.h"
#include "text/charset/client_transcode.h"
#include "testsupport/peer.h"

namespace {

struct Collected {
  int kind;
  std::int64_t startTime, value, otherTime;
  std::string text1, text2;
  bool operator==(const Collected&) const = default;
};

class Collector : public MeasureRecordCollector {
 public:
  void Collect(int kind, std::int64_t startTime, std::int64_t value, std::int64_t otherTime, const std::string& text1,
               const std::string& text2) override {
    records.push_back({kind, startTime, value, otherTime, text1, text2});
  }
  std::vector<Collected> records;
};

class MeasureLog : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/tvk_measure_XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    folder_ = name;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string Path(const char* name) const { return folder_ + "/" + name; }
  ClientMeasureLogger Make() {
    return ClientMeasureLogger(FileLocation::FromNativePath(Path("measure.log").c_str()),
                               FileLocation::FromNativePath(Path("measure.tmp").c_str()),
                               FileLocation::FromNativePath(Path("measure.tim").c_str()), 300);
  }
  std::string Read(const char* name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string folder_;
};

constexpr std::int64_t kSecond = 1000000;

TEST_F(MeasureLog, LinesMatchTheirFormatByteForByte) {
  ClientMeasureLogger logger = Make();
  logger.Begin(5 * kSecond, 1);  // disabled: nothing
  logger.RecordUsage(1, 6 * kSecond, 1, "x", "y", 0);
  EXPECT_FALSE(std::filesystem::exists(Path("measure.log")));
  logger.Enable();
  logger.Begin(1700000000 * kSecond + 999999, 42);
  logger.Begin(1700000005 * kSecond, 43);  // a second begin only changes the kept value
  logger.MarkTime(1700000010 * kSecond);
  logger.RecordUsage(1, 1700000020 * kSecond, 7, "say \"a, b\"", "/usr/bin/app", 1700000019 * kSecond);
  logger.RecordUsage(2, 1700000020 * kSecond, 7, "", "C:\\x,app", 1700000090 * kSecond);
  logger.RecordUsage(3, 1700000030 * kSecond, 7, "ignored", "kind", 0);
  EXPECT_EQ(logger.BeginValue(), 43);
  EXPECT_EQ(logger.BeginLineOffset(), 0);
  EXPECT_EQ(logger.LastTime(), 1700000020 * kSecond);
  const std::string expected = TestPeer::Run(
      "python3 -c 'import sys\n"
      "def rec(m, t, v, o, a, b): return \"%s %d,%d,%d,%d,%s,%d,%s\\r\\n\" % (m, t, v, o, len(a.encode()), a, "
      "len(b.encode()), b)\n"
      "sys.stdout.write(\"> 1700000000,42\\r\\n\" + \"F 1700000010,0\\r\\n\" + rec(\"S\", 1700000020, 7, "
      "1700000019, \"say \\\"a, b\\\"\", \"/usr/bin/app\") + rec(\"E\", 1700000020, 7, 1700000090, \"\", "
      "\"C:\\\\x,app\"))'");
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(Read("measure.log"), expected);

  Collector all;
  std::int64_t position = 0;
  logger.ReadRecords(all, position);
  ASSERT_EQ(all.records.size(), 2u);
  EXPECT_EQ(all.records[0], (Collected{1, 1700000020 * kSecond, 7, 1700000019 * kSecond, "say \"a, b\"",
                                       "/usr/bin/app"}));
  EXPECT_EQ(all.records[1], (Collected{2, 1700000020 * kSecond, 7, 1700000090 * kSecond, "", "C:\\x,app"}));
  EXPECT_EQ(position, static_cast<std::int64_t>(expected.size()));
  // A position past the end yields nothing.
  Collector none;
  position = 100000;
  logger.ReadRecords(none, position);
  EXPECT_TRUE(none.records.empty());
}

TEST_F(MeasureLog, ReadFromStopsAtTimeLinesAndPicksTheApplication) {
  ClientMeasureLogger logger = Make();
  logger.Enable();
  logger.Begin(100 * kSecond, 1);
  logger.RecordUsage(1, 110 * kSecond, 2, "a,b", "/opt/app", 0);
  logger.RecordUsage(1, 120 * kSecond, 3, "other", "/opt/notapp", 0);
  logger.MarkTime(130 * kSecond);
  logger.RecordUsage(2, 140 * kSecond, 2, "a,b", "\\app", 150 * kSecond);
  Collector collector;
  std::int64_t position = 0, first = 0, last = 0;
  EXPECT_FALSE(logger.ReadFrom(position, "app", collector, first, last));
  EXPECT_EQ(first, 100 * kSecond);
  EXPECT_EQ(last, 120 * kSecond);
  ASSERT_EQ(collector.records.size(), 1u);
  EXPECT_EQ(collector.records[0].text1, "a,b");
  EXPECT_EQ(Read("measure.log").substr(static_cast<std::size_t>(position), 2), "E ");
  EXPECT_TRUE(logger.ReadFrom(position, "app", collector, first, last));
  EXPECT_EQ(collector.records.size(), 2u);
  EXPECT_EQ(first, 140 * kSecond);
}

// A record handed over just before a time line is not handed over again: the position moves
// past the time line, and past the log's last line at its end.
TEST_F(MeasureLog, ReadFromNeverHandsARecordOverTwice) {
  ClientMeasureLogger logger = Make();
  logger.Enable();
  logger.Begin(100 * kSecond, 1);
  logger.RecordUsage(1, 110 * kSecond, 2, "v", "/opt/app", 0);
  logger.MarkTime(130 * kSecond);
  logger.RecordUsage(2, 110 * kSecond, 2, "v", "/opt/app", 150 * kSecond);
  Collector collector;
  std::int64_t position = 0, first = 0, last = 0;
  EXPECT_FALSE(logger.ReadFrom(position, "app", collector, first, last));
  EXPECT_EQ(Read("measure.log").substr(static_cast<std::size_t>(position), 2), "E ");
  EXPECT_TRUE(logger.ReadFrom(position, "app", collector, first, last));
  EXPECT_EQ(static_cast<std::size_t>(position), Read("measure.log").size());
  EXPECT_TRUE(logger.ReadFrom(position, "app", collector, first, last));
  ASSERT_EQ(collector.records.size(), 2u);
  EXPECT_EQ(collector.records[0].kind, 1);
  EXPECT_EQ(collector.records[1].kind, 2);
  EXPECT_EQ(collector.records[1].otherTime, 150 * kSecond);
}

TEST_F(MeasureLog, NonASCIITextNeedsAUTF8LocalEncoding) {
  const IANANamedTextEncoding saved = LocalTextEncoding();
  // Only the IANA name counts as UTF-8: "utf8" names no encoding the agent treats so.
  const struct {
    const char* local;
    bool reads;
  } cases[] = {{"US-ASCII", false}, {"ISO-8859-1", false}, {"UTF-8", true}, {"utf-8", true}, {"utf8", false}};
  ClientMeasureLogger logger = Make();
  logger.Enable();
  logger.Begin(100 * kSecond, 1);
  logger.RecordUsage(1, 110 * kSecond, 2, "plain", "/opt/app", 0);
  logger.RecordUsage(1, 120 * kSecond, 3, "caf\xC3\xA9", "/opt/app", 0);
  for (const auto& c : cases) {
    LocalTextEncoding() = IANANamedTextEncoding(UText(c.local));
    Collector collector;
    std::int64_t position = 0, first = 0, last = 0;
    if (c.reads) {
      EXPECT_TRUE(logger.ReadFrom(position, "app", collector, first, last)) << c.local;
      ASSERT_EQ(collector.records.size(), 2u) << c.local;
      EXPECT_EQ(collector.records[1].text1, "caf\xC3\xA9");
    } else {
      EXPECT_THROW(logger.ReadFrom(position, "app", collector, first, last), NamedNotIANAUTF8Encoding) << c.local;
      // The lines before the one that stopped the reading were handed over.
      EXPECT_EQ(collector.records.size(), 1u) << c.local;
    }
  }
  LocalTextEncoding() = saved;
}

TEST_F(MeasureLog, SaveTimeWritesAtMostEveryInterval) {
  ClientMeasureLogger logger = Make();
  struct Step {
    std::int64_t now;
    const char* file;
  } steps[] = {
      {1000 * kSecond, "1000"},  // lastTime 0 is long past
      {1200 * kSecond, "1000"},  // within 300 s
      {1300 * kSecond, "1000"},  // exactly 300 s: not older
      {1301 * kSecond, "1301"},
      {1000 * kSecond, "1000"},  // a clock set back writes again
  };
  for (const Step& step : steps) {
    logger.SaveTime(step.now);
    EXPECT_EQ(Read("measure.tim"), step.file) << step.now;
  }
  // The time file comes back as a time line.
  ClientMeasureLogger restored = Make();
  restored.Enable();
  restored.RestoreFromFile();
  EXPECT_EQ(restored.LastTime(), 1000 * kSecond);
  EXPECT_EQ(Read("measure.log"), "F 1000,0\r\n");
}

TEST_F(MeasureLog, TrimKeepsTheLogFromTheBeginLineOfTheValue) {
  std::ofstream(Path("measure.log"), std::ios::binary) << "> 10,5\r\nF 11,0\r\n> 20,6\r\nS 21,1,0,1,a,1,b\r\n";
  const std::string whole = Read("measure.log");
  ClientMeasureLogger logger = Make();
  for (std::int64_t value : {0, 7, 1}) {
    logger.TrimToSize(value);
    EXPECT_EQ(Read("measure.log"), whole) << value;
  }
  std::int64_t time = 0;
  EXPECT_EQ(ClientMeasureLogger::FindBeginLine(FileLocation::FromNativePath(Path("measure.log").c_str()), 6, &time),
            16);
  EXPECT_EQ(time, 20 * kSecond);
  logger.TrimToSize(6);
  EXPECT_EQ(Read("measure.log"), "> 20,6\r\nS 21,1,0,1,a,1,b\r\n");
  EXPECT_EQ(logger.BeginValue(), 6);
  EXPECT_EQ(logger.BeginTime(), 20 * kSecond);
}

}  // namespace

namespace {

TEST_F(MeasureLog, OpenPeriodsAreEndedWhenTheLoggerGoes) {
  const long long before = static_cast<long long>(std::time(nullptr));
  {
    ClientMeasureLogger logger = Make();
    logger.SetOpenUsageSource([] {
      return std::vector<OpenUsagePeriod>{{50 * kSecond, 3, "t", "/bin/a"}, {60 * kSecond, 4, "", "/bin/b"}};
    });
    logger.FlushOpenUsage(70 * kSecond);  // disabled: nothing
    EXPECT_FALSE(std::filesystem::exists(Path("measure.log")));
    logger.Enable();
    logger.FlushOpenUsage(70 * kSecond);
    EXPECT_EQ(Read("measure.log"), "E 50,3,70,1,t,6,/bin/a\r\nE 60,4,70,0,,6,/bin/b\r\n");
  }
  const long long after = static_cast<long long>(std::time(nullptr));
  // The destructor ended both once more, at the current time.
  const std::string log = Read("measure.log");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4);
  const std::size_t at = log.find("\r\nE 50,3,", 20);
  ASSERT_NE(at, std::string::npos);
  const long long ended = std::stoll(log.substr(at + 9));
  EXPECT_GE(ended, before);
  EXPECT_LE(ended, after);
}

}  // namespace
