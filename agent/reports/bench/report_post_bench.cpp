// Reports a second for a delta of 10,000 changed items posted to a relay on 127.0.0.1, against
// curl posting the same report file to the same relay (--data-binary), as a ratio in one run.
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "agent/reports/tests/report_test_support.h"
#include "sites/site.h"

namespace {

class Bench : public ReportTests::ReportTest {
 public:
  void TestBody() override {}
  void Run(int rounds) {
    SetUp();
    StartRelay(ReportTests::kAccepted);
    AddItems(*site, "lab.fxf", 10000, 100000);
    AdviceList& list = AdviceList::Instance();
    ReportManager& manager = ReportManager::Instance();
    double agentSeconds = 0;
    for (int round = 0; round < rounds; ++round) {
      for (std::uint32_t i = 0; i < list.Count(); ++i) list.At(i).flags |= NotationFlags::RelevanceNoticed;
      manager.RequestImmediateReport();
      const auto start = std::chrono::steady_clock::now();
      const std::uint8_t posted = manager.Run(nullptr, connection, &inReport);
      agentSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (posted != 1) {
        std::printf("report %d not posted\n", round);
        return;
      }
    }
    const std::string body = scratch + "/body";
    relay->Body(0, body);
    const std::string url = relay->Url();
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < rounds; ++round)
      TestPeer::Run("curl -s -o /dev/null --data-binary @'" + body + "' -H 'content-type: application/x-vantor-zozureva-report' '" +
                    url + "'");
    const double curlSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double agentRate = rounds / agentSeconds, curlRate = rounds / curlSeconds;
    std::printf("10000-item delta report: %ju bytes\n", static_cast<std::uintmax_t>(std::filesystem::file_size(body)));
    std::printf("agent: %d reports in %.3f s = %.1f reports/s (build, post, state advanced)\n", rounds, agentSeconds,
                agentRate);
    std::printf("curl --data-binary: %d posts in %.3f s = %.1f posts/s\n", rounds, curlSeconds, curlRate);
    std::printf("ratio agent/curl: %.2f\n", agentRate / curlRate);
    TearDown();
  }
};

}  // namespace

int main() {
  Bench bench;
  bench.Run(20);
  return 0;
}
