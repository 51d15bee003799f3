// The zone of a process, the init process of a zone and the UUID of the agent's own zone,
// over the stand-in kernel, a fixture index and process sources that tests control.
#include <gtest/gtest.h>

#include "inspectors/general/current_zone_uuid.h"
#include "inspectors/general/process_record.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/types/tests/evaluation_support.h"
#include "zone_test_root.h"

namespace {

constexpr const char* kNoValue = "Error: ArgumentDoesNotExist";

TEST(ProcessZones, TheAgentRunsInTheGlobalZone) {
  ZoneTestRoot root;
  KernelZoneStandIn::Zone global = KernelZone(0, "global");
  global.initProcessId = 1;
  root.SetKernel({global});
  root.WriteIndex("global:installed:/:0011AABB-4455-6677-8899-aabbccddeeff\n");
  const std::string self = std::to_string(::getpid());
  CheckAnswers({
      {"name of zone of process " + self, "string: global"},
      {"id of zone of process " + self, "integer: 0"},
      {"uuid of operating system as string", "string: 0011aabb-4455-6677-8899-aabbccddeeff"},
      {"pid of init process of zone \"global\"", "integer: 1"},
      {"name of init process of zone of process " + self, "string: " + Evaluate("name of process 1").substr(8)},
  });
  EXPECT_EQ(UUID::ToString(CurrentZoneUUID()).View().ToStdString(), "0011aabb-4455-6677-8899-aabbccddeeff");
}

TEST(ProcessZones, AZoneWithoutUuidOrInitProcess) {
  ZoneTestRoot root;
  KernelZoneStandIn::Zone web = KernelZone(7, "web");
  web.initProcessId = 999999999;  // no such process
  root.SetKernel({KernelZone(0, "global"), web});
  root.WriteIndex("global:installed:/\nweb:running:/zones/web\ninst:installed:/zones/inst\n");
  CheckAnswers({
      {"uuid of operating system", kNoValue},
      {"init process of zone \"web\"", kNoValue},
      // Known to the index alone, the zone has no id.
      {"init process of zone \"inst\"", kNoValue},
  });
  EXPECT_THROW(CurrentZoneUUID(), NoSuchObject);
  // A malformed uuid in the index is no uuid either.
  root.WriteIndex("global:installed:/:not-a-uuid\n");
  CheckAnswers({{"uuid of operating system", kNoValue}});
}

// A process listed once: its record reads for the process value, then no more, as when it
// ends (or turns unreadable) between the two reads.
class VanishingProcess : public ProcessFacts {
 public:
  explicit VanishingProcess(bool stillListed) : stillListed_(stillListed) {}
  bool ReadProcess(std::int64_t pid, ::ProcessRecord& record) const override {
    if (pid != 4242 || reads_++ > 0) return false;
    record = {};
    record.pid = pid;
    record.parentPid = 1;
    record.uid = record.effectiveUid = 0;
    record.name = "worker";
    return true;
  }
  bool ReadExecutablePath(std::int64_t, std::string&) const override { return false; }
  std::vector<std::int64_t> ProcessIds() const override { return {4242}; }
  bool ProcessExists(std::int64_t pid) const override { return pid == 4242 && stillListed_; }
  std::int64_t BootTime() const override { return 0; }
  std::uint64_t TicksPerSecond() const override { return 100; }
  ProcessStringsResult ReadArguments(std::int64_t, std::vector<std::string>&) const override {
    return ProcessStringsResult::NoSuchProcess;
  }
  ProcessStringsResult ReadEnvironment(std::int64_t, std::vector<std::string>&) const override {
    return ProcessStringsResult::NoSuchProcess;
  }
  std::vector<LoginRecord> LoginRecords() const override { return {}; }

 private:
  bool stillListed_;
  mutable int reads_ = 0;
};

TEST(ProcessZones, AProcessThatEndedOrMayNotBeRead) {
  ZoneTestRoot root;
  {
    VanishingProcess ended(false);
    ProcessInspectors::ScopedInspectedProcessFacts scope(ended);
    CheckAnswers({{"zone of process 4242", kNoValue}});
  }
  {
    VanishingProcess hidden(true);
    ProcessInspectors::ScopedInspectedProcessFacts scope(hidden);
    CheckAnswers({{"zone of process 4242", "Error: InsufficientPrivileges"}});
  }
}

}  // namespace
