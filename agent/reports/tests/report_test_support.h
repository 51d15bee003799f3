// The report tests' fixture: the content layer's test root with the site "lab" as an external
// content site and a master action site "actionsite" as the owner of the action results; a
// scriptable relay; a clock the test moves; and the client log and event messages read back.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/reports/report_manager.h"
#include "sites/content/tests/content_test_support.h"
#include "testsupport/recording_relay.h"

namespace ReportTests {

inline constexpr char kAccepted[] = "HTTP/1.1 200 OK\r\nx-vantor-zozureva-status: 1\r\nContent-Length: 0\r\n\r\n";
inline constexpr std::int64_t kSecond = 1000000;

class ReportTest : public ContentTests::ListTest<AdviceListHooks> {
 protected:
  void SetUp() override;
  void TearDown() override;

  // `count` leaves in a new content file of `site` (ids from `firstId`), every one relevant
  // and changed since the last acknowledged report.
  void AddItems(Site& target, const std::string& file, int count, std::uint64_t firstId);
  // The folder of the action site's results.
  std::string ActionFolder() const;
  void StartRelay(const std::string& raw, const char* then = "keep");
  // The event messages (verbose, debug, post errors) since the fixture began.
  std::string EventLog() const;
  std::vector<std::string> LogEntries() const;
  bool Logged(const std::string& line) const;

  static std::int64_t now;
  static std::int64_t Clock() { return now; }

  Site* actionSite = nullptr;
  std::unique_ptr<TestPeer::RecordingRelay> relay;
  std::string scratch;
  HttpConnectionSettings connection;
  bool inReport = false;
};

}  // namespace ReportTests
