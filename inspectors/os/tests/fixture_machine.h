// A machine for one test: a root folder (TVK_ROOT) holding the kernel's names, os-release,
// processors and memory files that LinuxSystemFacts reads, put in place as the inspected
// system for the test's life; the process-wide inspector caches are dropped on both ends.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "data/tests/scratch_folder.h"
#include "inspectors/os/inspected_system_facts.h"
#include "relevance/engine/registration.h"

struct FixtureCpu {
  std::int32_t id;
  bool online = true;
  int chip = 0;
  int core = 0;
  std::string brand = "Intel(R) Xeon(R) CPU E5-2670";
  std::string mhz = "2600.000";
  // Without an "online" file, as the first processor has.
  bool fixed = false;
};

class FixtureMachine {
 public:
  explicit FixtureMachine(std::string release = "5.11", std::string version = "11.4.0.15.0")
      : facts_(folder_.Path(),
               [this](unsigned ms) {
                 sleeps.push_back(ms);
                 if (duringSleep) duringSleep();
               }),
        scope_(facts_) {
    std::filesystem::create_directories(Path("proc/sys/kernel"));
    std::filesystem::create_directories(Path("etc"));
    std::filesystem::create_directories(Path("sys/devices/system/cpu"));
    Write("proc/sys/kernel/ostype", "SunOS\n");
    Write("proc/sys/kernel/osrelease", release + "\n");
    Write("proc/sys/kernel/version", version + "\n");
    Write("proc/sys/kernel/machine", "i86pc\n");
    Write("proc/sys/kernel/hostname", "fixture-host\n");
    Write("proc/sys/kernel/domainname", "(none)\n");
    if (const char* saved = std::getenv("TVK_ROOT")) savedRoot_ = saved;
    ::setenv("TVK_ROOT", folder_.Path().c_str(), 1);
    DropCaches();
  }
  ~FixtureMachine() {
    DropCaches();
    if (savedRoot_) {
      ::setenv("TVK_ROOT", savedRoot_->c_str(), 1);
    } else {
      ::unsetenv("TVK_ROOT");
    }
  }
  FixtureMachine(const FixtureMachine&) = delete;
  FixtureMachine& operator=(const FixtureMachine&) = delete;

  static void DropCaches() { ExpireCachesAt(std::numeric_limits<std::int64_t>::max()); }

  std::string Path(const std::string& leaf) const { return folder_.Path() + "/" + leaf; }
  void Write(const std::string& leaf, const std::string& bytes) const { folder_.Write(leaf, bytes); }
  void Remove(const std::string& leaf) const { std::filesystem::remove_all(Path(leaf)); }

  void SetCpus(const std::vector<FixtureCpu>& cpus) const {
    std::string cpuinfo;
    for (const FixtureCpu& cpu : cpus) {
      const std::string folder = "sys/devices/system/cpu/cpu" + std::to_string(cpu.id);
      std::filesystem::create_directories(Path(folder));
      if (!cpu.fixed) Write(folder + "/online", cpu.online ? "1\n" : "0\n");
      if (!cpu.online) continue;  // the kernel lists on-line processors alone
      cpuinfo += "processor\t: " + std::to_string(cpu.id) + "\nmodel name\t: " + cpu.brand +
                 "\ncpu MHz\t\t: " + cpu.mhz + "\nphysical id\t: " + std::to_string(cpu.chip) +
                 "\ncore id\t\t: " + std::to_string(cpu.core) + "\nfpu\t\t: yes\n\n";
    }
    Write("proc/cpuinfo", cpuinfo);
  }

  // Chips of cores of threads, numbered in that order, all on-line.
  void SetPackages(int chips, int coresPerChip, int threadsPerCore, const std::string& brand) const {
    std::vector<FixtureCpu> cpus;
    std::int32_t id = 0;
    for (int chip = 0; chip < chips; ++chip)
      for (int core = 0; core < coresPerChip; ++core)
        for (int thread = 0; thread < threadsPerCore; ++thread) cpus.push_back({id++, true, chip, core, brand});
    SetCpus(cpus);
  }

  std::vector<unsigned> sleeps;
  // Runs in each pause between two readings: the machine changing while it is sampled.
  std::function<void()> duringSleep;

 private:
  ScratchFolder folder_;
  LinuxSystemFacts facts_;
  ScopedInspectedSystemFacts scope_;
  std::optional<std::string> savedRoot_;
};
