// The background walk's cost against evalq's: CPU of a full pass over 10,000 items in fifty
// content files (first the merging pass, then a pass that evaluates every item again), the
// overrun of a slice past its budget, and evalq answering the same 10,000 clauses from a query
// file. Usage: background_evaluation_bench <path of evalq>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "agent/core/tests/core_test_support.h"
#include "platform/files/storage_locations.h"
#include "sites/content/background_evaluation.h"
#include "sites/content/message_file.h"
#include "sites/site.h"
#include "sites/site_database.h"

namespace {

std::int64_t Microseconds(const timeval& t) { return std::int64_t(t.tv_sec) * 1000000 + t.tv_usec; }

// Adds user and system time. For RUSAGE_CHILDREN the kernel counts only children that have ended
// and been waited for.
std::int64_t ProcessorTime(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return Microseconds(usage.ru_utime) + Microseconds(usage.ru_stime);
}

// The steady clock has no meaningful zero, so only differences between two readings are of use.
std::int64_t WallMicroseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void RunPass(BackgroundEvaluation& controller, std::int64_t budget) {
  // The first slice runs unconditionally: after an earlier pass PassComplete may still be true,
  // and testing it first would skip the new pass.
  controller.RunSlice(budget);
  while (!controller.PassComplete()) controller.RunSlice(budget);
}

// Every file due again and every item evaluated afresh.
void ForgetEvaluations(Site& site) {
  // The cast holds only while every item in the site's list is a MessageFile.
  for (ContentItem* item = site.FirstItem(); item; item = item->next) static_cast<MessageFile*>(item)->ClearEvaluation();
  AdviceList::Instance().ResetItemStamps();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <evalq>\n", argv[0]);
    return 2;
  }
  StorageLocations::SetStorageLocation(FileLocation(CoreTests::StorageFolder()));
  CoreTests::UseClientSettings({});
  std::filesystem::create_directories(CoreTests::DataFolder());
  // Installed by address, so it must outlive its users. The controller is declared later and is
  // therefore destroyed first.
  ContentServices services;
  SiteContentServices::Install(&services);
  Site* site = NewSite(SiteDescriptor(), UText("http://sites.example/bench"), UText("bench"), UText());
  const std::string folder = site->SiteFolder().NativePath();
  std::string queries;
  for (int f = 0; f < 50; ++f) {
    std::string text = "Content-Type: multipart/digest; boundary=d\r\n\r\n";
    for (int i = 0; i < 200; ++i) {
      // Even items compare a count of three with 4 and are false, odd ones are true, so relevant
      // and non-relevant items alternate.
      const std::string clause = i % 2 ? "exists true whose (it)" : "number of (1;2;3) = 4";
      // With 200 items a file, steps of 1000 keep the ids distinct: item 7 of file 3 is 3007, and
      // the highest is 49199.
      text += "--d\r\nContent-Type: application/x-tarnel\r\nx-tarnel-id: " + std::to_string(f * 1000 + i) +
              "\r\nx-relevant-when: " + clause + "\r\n\r\nbody\r\n";
      queries += "Q: " + clause + "\n";
    }
    text += "--d--\r\n";
    char name[16];
    std::snprintf(name, sizeof name, "f%02d.fxf", f);
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // site is told of it.
    std::ofstream(folder + "/" + name, std::ios::binary) << text;
    site->AddItemForFile(UText(name));
  }
  BackgroundEvaluation controller(AdviceList::Instance());
  const std::int64_t cpu0 = ProcessorTime(RUSAGE_SELF);
  // The budget is in microseconds, so this allows 1000 seconds a slice and keeps slicing out of
  // the measurement.
  RunPass(controller, 1000000000);
  const std::int64_t cpu1 = ProcessorTime(RUSAGE_SELF);
  ForgetEvaluations(*site);
  // Read again so that the cost of forgetting the evaluations stays out of the second pass.
  const std::int64_t cpu2 = ProcessorTime(RUSAGE_SELF);
  RunPass(controller, 1000000000);
  const std::int64_t cpu3 = ProcessorTime(RUSAGE_SELF);

  // Slices of a 2 ms budget over a pass that evaluates everything again.
  ForgetEvaluations(*site);
  constexpr std::int64_t kBudget = 2000;
  std::int64_t worst = 0, total = 0, slices = 0;
  // Starts the pass and is not timed, so the figures below cover the slices after the first.
  controller.RunSlice(kBudget);
  while (!controller.PassComplete()) {
    const std::int64_t start = WallMicroseconds();
    controller.RunSlice(kBudget);
    // Negative when a slice stops early. A slice of 2300 us adds 300 to the total; one of 1500 us
    // adds nothing but still counts as a slice in the mean.
    const std::int64_t overrun = WallMicroseconds() - start - kBudget;
    worst = std::max(worst, overrun);
    total += std::max<std::int64_t>(overrun, 0);
    ++slices;
  }

  const std::string queryFile = CoreTests::Root() + "/queries.txt";
  std::ofstream(queryFile) << queries;
  // Taken as a baseline because the children's time is cumulative. The difference includes the
  // shell that system() starts and evalq's own start-up.
  const std::int64_t child0 = ProcessorTime(RUSAGE_CHILDREN);
  const std::string command = std::string(argv[1]) + " '" + queryFile + "' > /dev/null";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "evalq failed\n");
  const std::int64_t evalq = ProcessorTime(RUSAGE_CHILDREN) - child0;

  std::printf("items: %u in 50 files\n", AdviceList::Instance().Count());
  std::printf("merging pass CPU: %lld us\n", static_cast<long long>(cpu1 - cpu0));
  std::printf("evaluating pass CPU: %lld us\n", static_cast<long long>(cpu3 - cpu2));
  std::printf("evalq, same 10000 clauses: %lld us\n", static_cast<long long>(evalq));
  // The test for zero avoids a division by zero when no child time was measured.
  std::printf("ratio evaluating pass / evalq: %.2f\n", evalq ? double(cpu3 - cpu2) / double(evalq) : 0.0);
  std::printf("slices of %lld us: %lld, overrun worst %lld us, mean %.1f us\n", static_cast<long long>(kBudget),
              static_cast<long long>(slices), static_cast<long long>(worst), slices ? double(total) / slices : 0.0);
  controller.RunSlice(0);
  site->keepMark = true;
  return 0;
}
