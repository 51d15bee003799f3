// SystemFacts: what the operating-system inspectors learn about the machine itself: the
// kernel's names (uname), the instruction-set architecture and secure RPC domain (sysinfo),
// the host name, the processors (p_online, processor_info and the per-processor "cpu_info"
// statistics), the swap counters of the "vminfo" statistics and the physical memory.
// LinuxSystemFacts answers from the nearest Linux sources, under a root folder of choice.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct UnameFacts {
  std::string system;
  std::string node;
  std::string release;
  std::string version;
  std::string machine;
};

// What p_online(id, P_STATUS) tells of one processor id.
enum class ProcessorStatus { NoSuchProcessor, Online, Offline, PowerOff, Other };

// What processor_info tells of one processor.
struct ProcessorInfoFacts {
  ProcessorStatus state = ProcessorStatus::Other;
  std::int32_t clockMhz = 0;
  std::string processorType;
  std::string fpuType;
};

// One "cpu_info" statistics record: the named values a processor has (those it lacks are
// marked so).
struct CpuInfoStatistics {
  std::string state;  // "on-line", "off-line", ...
  bool hasChipId = false;
  std::int64_t chipId = 0;
  bool hasCoreId = false;
  std::int64_t coreId = 0;
  bool hasBrand = false;
  std::string brand;
};

// The cumulative swap counters of the "vminfo" statistics, in pages.
struct SwapCounters {
  std::uint64_t reserved = 0;
  std::uint64_t allocated = 0;
  std::uint64_t available = 0;
};

// The system configuration values of physical memory; -1 where one is unknown.
struct PhysicalMemoryFacts {
  std::int64_t pageSize = -1;
  std::int64_t physicalPages = -1;
  std::int64_t availablePages = -1;
};

class SystemFacts {
 public:
  virtual ~SystemFacts() = default;
  virtual bool Uname(UnameFacts& facts) const = 0;
  // The instruction-set architecture; false when the system cannot tell.
  virtual bool Architecture(std::string& text) const = 0;
  // The secure RPC domain; false when the system cannot tell.
  virtual bool RpcDomain(std::string& text) const = 0;
  virtual bool HostName(std::string& text) const = 0;
  // The number of configured processors.
  virtual std::int64_t ConfiguredProcessors() const = 0;
  virtual ProcessorStatus ProcessorOnline(std::int32_t id) const = 0;
  virtual bool ProcessorInfo(std::int32_t id, ProcessorInfoFacts& facts) const = 0;
  // Every "cpu_info" record; false when the statistics cannot be opened.
  virtual bool CpuInfo(std::vector<CpuInfoStatistics>& records) const = 0;
  // One reading of the "vminfo" counters; false when it cannot be read.
  virtual bool ReadSwapCounters(SwapCounters& counters) const = 0;
  virtual std::int64_t PageSize() const = 0;
  virtual PhysicalMemoryFacts PhysicalMemory() const = 0;
  // The pause between two readings of cumulative counters.
  virtual void Sleep(unsigned milliseconds) const = 0;
};

// The real root (empty) asks the C library for uname, the host and domain names and the
// configuration values. A fixture root reads them from files instead:
//   proc/sys/kernel/{ostype,hostname,osrelease,version,domainname} and proc/sys/kernel/machine,
//   proc/meminfo ("MemTotal", "MemFree", "SwapTotal", "SwapFree", in kB).
// Either way the processors come from sys/devices/system/cpu/cpu<N> (an "online" file holding
// 0 is off-line; none is on-line) and proc/cpuinfo ("processor", "physical id", "core id",
// "model name", "cpu MHz", "fpu"), and the swap counters from proc/meminfo: each reading adds
// the swap's used pages to the reserved and allocated counters and its free pages to the
// available one, as the kernel's once-a-second sums grow.
class LinuxSystemFacts : public SystemFacts {
 public:
  explicit LinuxSystemFacts(std::string root = {}, std::function<void(unsigned)> sleep = {});

  bool Uname(UnameFacts& facts) const override;
  bool Architecture(std::string& text) const override;
  bool RpcDomain(std::string& text) const override;
  bool HostName(std::string& text) const override;
  std::int64_t ConfiguredProcessors() const override;
  ProcessorStatus ProcessorOnline(std::int32_t id) const override;
  bool ProcessorInfo(std::int32_t id, ProcessorInfoFacts& facts) const override;
  bool CpuInfo(std::vector<CpuInfoStatistics>& records) const override;
  bool ReadSwapCounters(SwapCounters& counters) const override;
  std::int64_t PageSize() const override;
  PhysicalMemoryFacts PhysicalMemory() const override;
  void Sleep(unsigned milliseconds) const override;

 private:
  std::string Path(const char* leaf) const { return root_ + leaf; }
  std::string CpuFolder(std::int32_t id) const;

  std::string root_;
  std::function<void(unsigned)> sleep_;
  // The running sums the readings have added up, shared by every thread that reads.
  mutable std::mutex swapLock_;
  mutable SwapCounters swapSums_;
};

// The facts of the running system, read from the real root.
const SystemFacts& RunningSystemFacts();
