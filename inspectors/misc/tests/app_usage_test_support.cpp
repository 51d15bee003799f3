#include "inspectors/misc/tests/app_usage_test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/files/stored_inventory.h"
#include "settings/tests/process_root.h"
#include "testsupport/peer.h"

namespace {

// Below the usage folder of the process's storage folder (under its private root): what the
// tests keep there is the agent's own usage data, reached through its row.
std::string MakeTemporary(const char* prefix) {
  static const std::string usage = [] {
    ProcessRoot();
    const std::string folder = StoredInventory::LocationOf(StoredRow::UsageData).NativePath();
    std::filesystem::create_directories(folder);
    return folder;
  }();
  std::string pattern = usage + "/" + prefix + "XXXXXX";
  return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

}  // namespace

TemporaryFolder::TemporaryFolder() : path_(MakeTemporary("tvk_usage_")) {}

TemporaryFolder::~TemporaryFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

bool FileExists(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

std::vector<std::string> FolderNames(const std::string& path) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(path, error))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void WriteUsageSettings(const UsageSettings& settings) {
  std::string text;
  auto add = [&](const char* name, const std::string& value) {
    if (value.empty()) return;
    text += std::string("[Software\\Vantor\\MastrelClient\\Settings\\Client\\") + name + "]\nvalue=" + value + "\n";
  };
  add("_TVKClient_UsageManager_EnableAppUsage", settings.appUsage);
  add("_TVKClient_UsageManager_EnableAppUsageSummary", settings.summary);
  add("_TVKClient_UsageManager_EnableAppUsageSummaryPath", settings.path);
  add("_TVKClient_UsageManager_EnableAppUsageSummaryApps", settings.apps);
  ResetAgentConfiguration(text);
}

ProcTree::ProcTree(std::string root) : root_(std::move(root)) {
  std::filesystem::create_directories(root_ + "/proc");
}

void ProcTree::Start(std::int64_t pid, const std::string& executable) {
  const std::string folder = root_ + "/proc/" + std::to_string(pid);
  std::filesystem::create_directories(folder);
  std::filesystem::remove(folder + "/exe");
  std::filesystem::create_symlink(executable, folder + "/exe");
  const std::string name = std::filesystem::path(executable).filename().string().substr(0, 15);
  WriteBytes(folder + "/stat", std::to_string(pid) + " (" + name +
                                   ") S 1 1 1 0 -1 0 0 0 0 0 1 2 0 0 20 0 1 0 55 4096 2 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n");
  WriteBytes(folder + "/status", "Name:\t" + name + "\nUid:\t0\t0\t0\t0\nGid:\t0\t0\t0\t0\n");
}

void ProcTree::Stop(std::int64_t pid) { std::filesystem::remove_all(root_ + "/proc/" + std::to_string(pid)); }

void RecordingObserver::InstanceEvent(AppUsageInstanceEvent kind, const AppUsageSummary&, std::uint32_t instance,
                                      UText, UText path, const ExecutableIdentity&) {
  events.push_back(std::string(kind == AppUsageInstanceEvent::Started ? "start " : "stop ") +
                   std::to_string(instance) + " " + path.ToStdString());
}

std::string PythonRecords(const std::string& path) {
  return TestPeer::Run(
      "python3 -c \"import struct,sys\n"
      "d=open(sys.argv[1],'rb').read()\n"
      "f,n=struct.unpack_from('>II',d,0)\n"
      "assert f==5, f\n"
      "o=8+88*n\n"
      "for i in range(n):\n"
      "  r=struct.unpack_from('>I4xqqqqq32s8x',d,8+88*i)\n"
      "  (l,)=struct.unpack_from('>I',d,o); p=d[o+4:o+4+l]; o+=4+l\n"
      "  print(r[0],r[1],r[2],r[3],r[4],r[5],r[6].rstrip(b'\\\\0').decode(),p.decode() or '-')\n"
      "assert o==len(d), (o,len(d))\n\" '" + path + "'");
}
