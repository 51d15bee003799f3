// System facts on Linux: uname and the C library's configuration values for the real root,
// their /proc/sys/kernel files for a fixture root, and the processor and memory files of
// /sys and /proc under either.
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <string_view>

#include "platform/files/computer_files.h"
#include "platform/files/file_error.h"
#include "platform/sys/small_file.h"
#include "platform/sys/system_facts.h"
#include "platform/threads/sleep.h"

namespace {

// Answers questions about the host from two places: system calls when root_ is empty, and text
// files under the root otherwise. Processor folders, /proc/cpuinfo and swap figures come from
// files in both cases. ReadLine takes one-value files and ReadBlocks takes "key : value" files;
// both trim blanks, and ParseNumber then accepts a value only if all of it is a number. Most
// queries build their result locally and hand it over once nothing more can fail. The swap sums
// are the state that grows between calls, guarded by swapLock_.
std::string_view Trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

template <typename T>
bool ParseNumber(std::string_view text, T& value) {
  // Blanks go first because from_chars skips none. The end check then refuses trailing text, so
  // "12 " gives 12 but "12x" fails; a number too large for T fails through the error code.
  text = Trimmed(text);
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// The file's first line, blanks trimmed; false when it cannot be read.
bool ReadLine(const std::string& path, std::string& text) {
  std::string contents;
  if (!ReadSmallFile(path, contents)) return false;
  // The substring is a temporary that the trimmed view points into; assign copies the text before
  // the statement ends, so the view must not be kept in a variable. On failure the caller's text
  // stays as it was, which callers with optional files rely on.
  text.assign(Trimmed(contents.substr(0, contents.find('\n'))));
  return true;
}

// "key : value" lines; a blank line ends one block of /proc/cpuinfo.
using Block = std::map<std::string, std::string, std::less<>>;

std::vector<Block> ReadBlocks(const std::string& path) {
  std::string contents;
  // Starting with one empty block keeps back() valid throughout the loop.
  std::vector<Block> blocks(1);
  if (!ReadSmallFile(path, contents)) return {};
  std::size_t at = 0;
  while (at < contents.size()) {
    std::size_t end = contents.find('\n', at);
    // A last line without a newline still counts; at then passes the end and the loop stops.
    if (end == std::string::npos) end = contents.size();
    const std::string_view line(contents.data() + at, end - at);
    at = end + 1;
    const std::size_t colon = line.find(':');
    if (Trimmed(line).empty()) {
      // Several blank lines in a row open only one new block, so no empty block lands between two
      // filled ones.
      if (!blocks.back().empty()) blocks.emplace_back();
    } else if (colon != std::string_view::npos) {
      // The split is at the first colon, so a value may contain colons itself. emplace keeps the
      // first value when a key repeats within a block.
      blocks.back().emplace(std::string(Trimmed(line.substr(0, colon))), std::string(Trimmed(line.substr(colon + 1))));
    }
  }
  // A closing blank line, or a file without any pair, leaves an empty block at the end. After this
  // the vector may be empty, so callers check before using front().
  if (blocks.back().empty()) blocks.pop_back();
  return blocks;
}

// Matches on the "processor" value rather than on position, since block order need not equal the
// id. The result points into blocks, which must outlive it; null means no block names this id.
const Block* ProcessorBlock(const std::vector<Block>& blocks, std::int32_t id) {
  for (const Block& block : blocks) {
    std::int32_t number = -1;
    auto found = block.find("processor");
    if (found != block.end() && ParseNumber(found->second, number) && number == id) return &block;
  }
  return nullptr;
}

// A meminfo value in bytes; -1 when missing.
std::int64_t MeminfoBytes(const std::vector<Block>& blocks, std::string_view key) {
  if (blocks.empty()) return -1;
  auto found = blocks.front().find(key);
  if (found == blocks.front().end()) return -1;
  std::string_view value = found->second;
  std::int64_t kilobytes = 0;
  // For "2097148 kB" the suffix goes, ParseNumber trims the blank left behind, and 2097148 * 1024
  // gives 2147479552 bytes.
  if (value.ends_with("kB")) value.remove_suffix(2);
  return ParseNumber(value, kilobytes) && kilobytes >= 0 ? kilobytes * 1024 : -1;
}

bool IsCpuFolderName(const char* name, std::int32_t& id) {
  if (std::string_view(name).substr(0, 3) != "cpu") return false;
  // Reading from name + 3 is within the string because the prefix matched. Neighbours such as
  // "cpufreq" and "cpuidle" fail here since their rest is no number.
  return ParseNumber(std::string_view(name + 3), id) && id >= 0 && name[3] != '+';
}

}  // namespace

LinuxSystemFacts::LinuxSystemFacts(std::string root, std::function<void(unsigned)> sleep)
    : root_(std::move(root)), sleep_(std::move(sleep)) {}

bool LinuxSystemFacts::Uname(UnameFacts& facts) const {
  if (root_.empty()) {
    utsname names{};
    if (::uname(&names) != 0) return false;
    facts = {names.sysname, names.nodename, names.release, names.version, names.machine};
    return true;
  }
  UnameFacts read;
  // Only the system name and release are required. The three reads below may fail and leave their
  // fields empty, which Architecture checks for the machine name.
  if (!ReadLine(Path("/proc/sys/kernel/ostype"), read.system) ||
      !ReadLine(Path("/proc/sys/kernel/osrelease"), read.release))
    return false;
  ReadLine(Path("/proc/sys/kernel/hostname"), read.node);
  ReadLine(Path("/proc/sys/kernel/version"), read.version);
  ReadLine(Path("/proc/sys/kernel/machine"), read.machine);
  facts = std::move(read);
  return true;
}

bool LinuxSystemFacts::Architecture(std::string& text) const {
  UnameFacts names;
  if (!Uname(names) || names.machine.empty()) return false;
  text = names.machine;
  return true;
}

bool LinuxSystemFacts::RpcDomain(std::string& text) const {
  std::string domain;
  if (root_.empty()) {
    // The zeroed buffer is passed one byte short, so the text ends in a zero byte even if the call
    // fills all it was given.
    char buffer[1024] = {};
    if (::getdomainname(buffer, sizeof buffer - 1) != 0) return false;
    domain = buffer;
  } else if (!ReadLine(Path("/proc/sys/kernel/domainname"), domain)) {
    return false;
  }
  // The kernel's word for a domain never set.
  text = domain == "(none)" ? std::string() : domain;
  return true;
}

bool LinuxSystemFacts::HostName(std::string& text) const {
  if (!root_.empty()) return ReadLine(Path("/proc/sys/kernel/hostname"), text);
  char buffer[1024] = {};
  if (::gethostname(buffer, sizeof buffer - 1) != 0) return false;
  text = buffer;
  return true;
}

std::string LinuxSystemFacts::CpuFolder(std::int32_t id) const {
  return Path("/sys/devices/system/cpu/cpu") + std::to_string(id);
}

std::int64_t LinuxSystemFacts::ConfiguredProcessors() const {
  // The real root takes the C library's count; a fixture root counts folders, so cpu0, cpu1 and
  // cpufreq give 2.
  if (root_.empty()) return ::sysconf(_SC_NPROCESSORS_CONF);
  std::int64_t count = 0;
  try {
    for (const std::string& name :
         ComputerFiles::ListNames(FileLocation::FromNativePath(Path("/sys/devices/system/cpu").c_str()))) {
      std::int32_t id;
      if (IsCpuFolderName(name.c_str(), id)) ++count;
    }
  } catch (const FileIOError&) {
    // No listing: no processor counted.
  }
  return count;
}

ProcessorStatus LinuxSystemFacts::ProcessorOnline(std::int32_t id) const {
  struct stat status {};
  // The folder's existence decides whether the processor exists. It has to be tested before the
  // "online" file, whose absence means on-line.
  if (id < 0 || ::stat(CpuFolder(id).c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
    return ProcessorStatus::NoSuchProcessor;
  std::string online;
  // A processor that cannot be taken off-line (usually the first) has no "online" file.
  if (!ReadLine(CpuFolder(id) + "/online", online)) return ProcessorStatus::Online;
  return online == "0" ? ProcessorStatus::Offline : ProcessorStatus::Online;
}

// Fails only for an unknown processor. A missing uname answer, cpuinfo file or block leaves the
// matching fields at their defaults and still returns true.
bool LinuxSystemFacts::ProcessorInfo(std::int32_t id, ProcessorInfoFacts& facts) const {
  const ProcessorStatus state = ProcessorOnline(id);
  if (state == ProcessorStatus::NoSuchProcessor) return false;
  ProcessorInfoFacts read;
  read.state = state;
  UnameFacts names;
  if (Uname(names)) read.processorType = names.machine;
  const std::vector<Block> blocks = ReadBlocks(Path("/proc/cpuinfo"));
  if (const Block* block = ProcessorBlock(blocks, id)) {
    if (auto mhz = block->find("cpu MHz"); mhz != block->end()) {
      double value = 0;
      // Adding 0.5 before the cast rounds to the nearest MHz: 2399.998 becomes 2400. The bounds
      // keep the cast within 32 bits, and a NaN fails the first comparison.
      if (ParseNumber(mhz->second, value) && value > 0 && value < 2147483647.0)
        read.clockMhz = static_cast<std::int32_t>(value + 0.5);
    }
    if (auto fpu = block->find("fpu"); fpu != block->end() && fpu->second == "yes") read.fpuType = "i387 compatible";
  }
  facts = std::move(read);
  return true;
}

// Lists processors by their folders, so one without a cpuinfo block still gets a record. If the
// listing fails, the caller's records are left untouched.
bool LinuxSystemFacts::CpuInfo(std::vector<CpuInfoStatistics>& records) const {
  const std::vector<Block> blocks = ReadBlocks(Path("/proc/cpuinfo"));
  std::vector<std::string> names;
  try {
    names = ComputerFiles::ListNames(FileLocation::FromNativePath(Path("/sys/devices/system/cpu").c_str()));
  } catch (const FileIOError&) {
    return false;
  }
  std::vector<std::int32_t> ids;
  for (const std::string& name : names) {
    std::int32_t id;
    if (IsCpuFolderName(name.c_str(), id)) ids.push_back(id);
  }
  // Numeric order, whatever order the names came in: by name, cpu10 would precede cpu2.
  std::sort(ids.begin(), ids.end());
  records.clear();
  for (const std::int32_t id : ids) {
    CpuInfoStatistics record;
    record.state = ProcessorOnline(id) == ProcessorStatus::Offline ? "off-line" : "on-line";
    const Block* block = ProcessorBlock(blocks, id);
    // Prefers the cpuinfo value and turns to the processor's topology file when the key is missing
    // or empty. If both give nothing, the text stays empty, parsing fails and the has flag becomes
    // false.
    auto number = [&](const char* key, const char* topologyFile, bool& has, std::int64_t& value) {
      std::string text;
      if (block) {
        if (auto found = block->find(key); found != block->end()) text = found->second;
      }
      if (text.empty()) ReadLine(CpuFolder(id) + "/topology/" + topologyFile, text);
      has = ParseNumber(text, value);
    };
    number("physical id", "physical_package_id", record.hasChipId, record.chipId);
    number("core id", "core_id", record.hasCoreId, record.coreId);
    if (block) {
      if (auto brand = block->find("model name"); brand != block->end()) {
        record.hasBrand = true;
        record.brand = brand->second;
      }
    }
    records.push_back(std::move(record));
  }
  return true;
}

bool LinuxSystemFacts::ReadSwapCounters(SwapCounters& counters) const {
  const std::vector<Block> blocks = ReadBlocks(Path("/proc/meminfo"));
  const std::int64_t total = MeminfoBytes(blocks, "SwapTotal");
  const std::int64_t free = MeminfoBytes(blocks, "SwapFree");
  const std::int64_t page = PageSize();
  // Refusing free > total keeps the difference from going negative and wrapping to a huge unsigned
  // page count. Nothing is added to the sums on this path.
  if (total < 0 || free < 0 || free > total || page <= 0) return false;
  // With 4096-byte pages, 8192 kB in total and 4096 kB free give 4194304 / 4096 = 1024 used pages.
  const auto usedPages = static_cast<std::uint64_t>((total - free) / page);
  const auto freePages = static_cast<std::uint64_t>(free / page);
  // Each reading adds what is in use now, so the difference of two readings is the amount at
  // the later one, however many readings came before and however the use changed between.
  const std::lock_guard<std::mutex> lock(swapLock_);
  // Readings of 100 and then 300 used pages make the sums 100 and 400; their difference, 300, is
  // the use at the second reading. The copy to the caller is taken under the same lock, so its
  // three sums belong together.
  swapSums_.reserved += usedPages;
  swapSums_.allocated += usedPages;
  swapSums_.available += freePages;
  counters = swapSums_;
  return true;
}

std::int64_t LinuxSystemFacts::PageSize() const { return ::sysconf(_SC_PAGESIZE); }

PhysicalMemoryFacts LinuxSystemFacts::PhysicalMemory() const {
  PhysicalMemoryFacts facts;
  // The page size is the running system's even under a fixture root, so page counts from a
  // fixture's meminfo depend on the machine that reads it.
  facts.pageSize = PageSize();
  if (root_.empty()) {
    facts.physicalPages = ::sysconf(_SC_PHYS_PAGES);
    facts.availablePages = ::sysconf(_SC_AVPHYS_PAGES);
    return facts;
  }
  const std::vector<Block> blocks = ReadBlocks(Path("/proc/meminfo"));
  const std::int64_t total = MeminfoBytes(blocks, "MemTotal");
  const std::int64_t free = MeminfoBytes(blocks, "MemFree");
  // Guards the divisions against a page size of zero or -1. A missing meminfo value becomes -1
  // pages, not 0.
  if (facts.pageSize > 0) {
    facts.physicalPages = total < 0 ? -1 : total / facts.pageSize;
    facts.availablePages = free < 0 ? -1 : free / facts.pageSize;
  }
  return facts;
}

void LinuxSystemFacts::Sleep(unsigned milliseconds) const {
  // A function given to the constructor replaces the real wait.
  if (sleep_) {
    sleep_(milliseconds);
  } else {
    SleepMilliseconds(milliseconds);
  }
}

const SystemFacts& RunningSystemFacts() {
  // One object serves every caller for the life of the process, so they all add to the same swap
  // sums.
  static const LinuxSystemFacts facts;
  return facts;
}
