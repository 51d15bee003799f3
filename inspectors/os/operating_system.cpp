// Building the operating-system record: one uname, the architecture, one bounded read of
// "/etc/os-release".
#include "inspectors/os/operating_system.h"

#include <unistd.h>

#include <cerrno>

#include "data/numerals/numerals.h"
#include "inspectors/general/host_byte_order.h"
#include "inspectors/os/inspected_system_facts.h"
#include "platform/files/computer_files.h"
#include "platform/files/file_error.h"
#include "platform/system_paths.h"

namespace {

constexpr const char* kUnknown = "SunOS Unknown";
// The file is read with a single read of at most this many bytes.
constexpr std::size_t kOsReleaseLimit = 2047;

std::string ReadOsReleaseHead(const std::string& path) {
  UnixPlatform::FileReadingPath file;
  try {
    ComputerFiles::Open(FileLocation::FromNativePath(path.c_str()), file);
  } catch (const FileIOError&) {
    return {};
  }
  char buffer[kOsReleaseLimit];
  ssize_t n;
  do {
    n = ::read(file.descriptor, buffer, sizeof buffer);
  } while (n < 0 && errno == EINTR);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

OSReleaseInfo::OSReleaseInfo(const char* name, const char* version, const char* build, const char* release,
                             const char* architecture, const char* machine, const char* codename,
                             const char* displayName) {
  auto text = [](const char* s) { return s ? std::string(s) : std::string(); };
  this->name = text(name);
  this->version = text(version);
  this->build = text(build);
  this->release = text(release);
  this->architecture = text(architecture);
  this->machine = text(machine);
  this->codename = text(codename);
  this->displayName = text(displayName);
}

std::string PrettyNameOfOsRelease(UText bytes) {
  if (bytes.Length() > kOsReleaseLimit) bytes = UText(bytes.begin, kOsReleaseLimit);
  std::string pretty;
  for (const UText line : SplitUTextBySeparator(bytes, UText("\n"), true, false)) {
    const std::vector<UText> pieces = SplitUTextBySeparator(line, UText("="), true, false);
    if (pieces.size() != 2) continue;
    UText value = pieces[1];
    if (value.Length() > 2 && value.begin[0] == '"' && value.end[-1] == '"')
      value = UText(value.begin + 1, value.end - 1);
    if (UTextEqualsIgnoringCase(pieces[0], UText("PRETTY_NAME"))) pretty = value.ToStdString();
  }
  return pretty;
}

OSReleaseInfo OperatingSystemNameText(const SystemFacts& facts, const std::string& osReleasePath) {
  UnameFacts names;
  if (!facts.Uname(names)) return OSReleaseInfo(kUnknown, "", "", "", "", "", "", kUnknown);
  const std::string name = names.system + " " + names.release;
  std::string architecture;
  if (!facts.Architecture(architecture)) architecture = names.machine;
  const std::string head = ReadOsReleaseHead(osReleasePath);
  const std::string display = head.empty() ? std::string() : PrettyNameOfOsRelease(UText(head));
  return OSReleaseInfo(name.c_str(), names.version.c_str(), names.version.c_str(), names.release.c_str(),
                       architecture.c_str(), names.machine.c_str(), nullptr, display.c_str());
}

OSReleaseInfo OperatingSystemNameText() {
  return OperatingSystemNameText(InspectedSystemFacts(), SystemPaths::Map("/etc/os-release"));
}

ReleaseNumbers ParseReleaseNumbers(UText release) {
  ReleaseNumbers numbers;
  const char* at = release.begin;
  const char* end = release.end;
  while (at != end && (*at < '0' || *at > '9')) ++at;
  if (at == end) return numbers;
  std::uint32_t* fields[] = {&numbers.major, &numbers.minor, &numbers.build};
  for (std::uint32_t* field : fields) {
    const char* dot = at;
    while (dot != end && *dot != '.') ++dot;
    *field = ParseDecimal32OrDefault(UText(at, dot), 0);
    if (dot == end) break;
    at = dot + 1;
  }
  return numbers;
}

bool AlwaysFalse() { return kReportedLittleEndian; }
