// The "service" type: the installed components of the product itself (agent, relay, servers).
// A service exists when its SVR4 package is installed, carries that package's version, and
// runs when a process of its program name does. Records are built anew by every evaluation.
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "data/system/boot_and_process_facts.h"
#include "inspectors/general/filesystem_object.h"
#include "inspectors/general/process_record.h"
#include "inspectors/os/svr4_package_database.h"
#include "platform/system_paths.h"
#include "relevance/engine/inspector_interruption.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/types/evaluator_adapters.h"
#include "relevance/types/version.h"
#include "text/strings/local_conversions.h"

namespace {

using namespace EvaluatorAdapters;

// Everything starts from a fixed table that ties a component's names to its package, folder and
// program. A lookup by name or a fixed property picks a row, and BuildRecord turns it into a
// ServiceRecord from the package database and the process list. The other properties work on that
// record alone, except that the file and folder properties also look at the disk. The running
// state is taken once, when the record is built, and does not follow the process afterwards.
struct ComponentRow {
  std::string_view name;
  // The component's own name first, then its lower-case alias. The alias need not resemble the
  // name: "tvkserver" finds TVKApexrel.
  std::array<std::string_view, 2> acceptedNames;
  std::string_view package;
  std::string_view folder;
  // Can differ from the component's name: Collrel runs as TVKCollrel. Process matching and the
  // image path use this one.
  std::string_view program;
};

// The three server components share one package and folder; only their programs differ.
constexpr ComponentRow kRelay = {"TVKRelay", {"TVKRelay", "tvkrelay"}, "TVKRelay", "/opt/TVKRelay", "TVKRelay"};
constexpr ComponentRow kMainGather = {"TVKApexrel", {"TVKApexrel", "tvkserver"}, "TVKApexrel", "/opt/TVKServer",
                                      "TVKApexrel"};
constexpr ComponentRow kPontrel = {"TVKPontrel", {"TVKPontrel", "tvkpontrel"}, "TVKPontrel", "/opt/TVKPontrel",
                                   "TVKPontrel"};
constexpr ComponentRow kVistrel = {"TVKVistrelServer", {"TVKVistrelServer", "tvkvistrel"}, "TVKVistrelServer",
                                   "/opt/TVKVistrelServer", "TVKVistrelServer"};
constexpr ComponentRow kConsrel = {"TVKConsrel", {"TVKConsrel", "tvkconsrel"}, "TVKConsrel", "/opt/TVKConsrel",
                                   "TVKConsrel"};
constexpr ComponentRow kDelvrel = {"TVKDelvrel", {"TVKDelvrel", "tvkdelvrel"}, "TVKDelvrel", "/opt/TVKDelvrel",
                                   "TVKDelvrel"};
// Rows with a constant of their own are those a fixed property names as a template argument. The
// rows written out here, the agent's among them, are reached by name only. Names are tried in this
// order, so an accepted name should stand in one row only.
constexpr ComponentRow kComponents[] = {
    kRelay,
    {"TVKClient", {"TVKClient", "tvkclient"}, "TVKagent", "/opt/TVKClient", "TVKClient"},
    kMainGather,
    {"Collrel", {"Collrel", "tvkcollrel"}, "TVKApexrel", "/opt/TVKServer", "TVKCollrel"},
    {"Stockrel", {"Stockrel", "tvkstockrel"}, "TVKApexrel", "/opt/TVKServer", "TVKStockrel"},
    kPontrel,
    kVistrel,
    kConsrel,
    kDelvrel,
};

// The kernel keeps this many bytes of a program's name.
constexpr std::size_t kShortProgramNameLength = 15;
// Cut off by Collect, so that a name with this ending finds the same component as the bare name.
constexpr std::string_view kServiceSuffix = ".service";

enum class ServiceState : std::int32_t { Running = 0, Stopped = 1 };

// Built in place in the evaluator's result, which therefore needs DestroyService to release the
// strings.
struct ServiceRecord {
  std::string name;
  std::string programName;
  // Kept in the local encoding; the callbacks convert it to UTF-8 when they hand out a path.
  std::string installFolder;  // under the root in use
  Version version;
  ServiceState state;
};

const ServiceRecord& Service(const void* value) { return ValueOf<ServiceRecord>(value); }
void DestroyService(void* value) { static_cast<ServiceRecord*>(value)->~ServiceRecord(); }

// The row whose accepted names hold `name` exactly (the same name in capitals is not one).
const ComponentRow* ComponentNamed(std::string_view name) {
  for (const ComponentRow& row : kComponents) {
    for (std::string_view accepted : row.acceptedNames) {
      if (accepted == name) return &row;
    }
  }
  return nullptr;
}
bool IsProductComponentName(std::string_view name) { return ComponentNamed(name) != nullptr; }

// Whether the process is the program: by the kernel's name, and for a program whose name is
// longer than the kernel keeps, by its executable's file name.
bool RunsProgram(const ProcessInspectors::ProcessRecord& process, std::string_view program) {
  // Names of up to 15 bytes arrive whole and decide the matter alone.
  if (program.size() <= kShortProgramNameLength) return process.Name() == program;
  // Tested first, so that the executable's path is read only for likely processes.
  // "TVKVistrelServer" has 16 bytes and is listed as "TVKVistrelServe", which another program
  // could share; the path settles it.
  if (process.Name() != program.substr(0, kShortProgramNameLength)) return false;
  char path[4096];
  if (!GetProcessExecutablePath(process.PidNumber(), path, sizeof path, ProcessInspectors::InspectedProcessFacts()))
    return false;
  const std::string_view executable(path);
  // Without a slash rfind gives npos, and npos + 1 is 0, so the whole text is compared.
  return executable.substr(executable.rfind('/') + 1) == program;
}

// Any failure of the process search counts as not running.
ServiceState StateOf(std::string_view program) {
  try {
    auto running = [program](const ProcessInspectors::ProcessRecord& p) { return RunsProgram(p, program); };
    if (ProcessInspectors::FirstListedProcess(running)) return ServiceState::Running;
  } catch (const InspectorInterruption&) {
    // An interruption must stop the evaluation and not be reported as a stopped service. Its
    // handler stands first so that the general one below cannot take it.
    throw;
  } catch (const std::exception&) {
  }
  return ServiceState::Stopped;
}

// No value when the package records no version; NoSuchObject when it is not installed.
bool BuildRecord(void* result, const ComponentRow& row) {
  // Held in a local for the whole function, because `package` below is a reference obtained
  // through it.
  const PackageSnapshotPtr snapshot = PkgDb::Inspected().RefreshSnapshot();
  // Looked up by package, not by component: Collrel and Stockrel report the version of TVKApexrel.
  const PkgInfoRecord& package = snapshot->PkgInfoNamed(UText(row.package));
  if (!package.version) return false;
  const AutoUString<UTF8> versionText = ConvertLocal8BitToUTF8(UText(*package.version));
  Version version = Version::FromString(inspector_string::FromNormalized(versionText.AsUText()));
  // The members are built in the order written, so the process search comes last and runs only for
  // an installed package with a version.
  new (result) ServiceRecord{std::string(row.name), std::string(row.program), SystemPaths::Map(row.folder),
                             std::move(version), StateOf(row.program)};
  return true;
}

// The row is fixed at compile time, so each such property is a callback of its own that needs no
// argument.
template <const ComponentRow& Row>
int FixedService(void* result, void*, void*, void*, void*) {
  return BuildRecord(result, Row) ? 1 : 0;
}
// Keeps the proxy agent property known to the evaluator while it yields no value.
int NoService(void*, void*, void*, void*, void*) { return 0; }

int Collect(void* result, void* argument, void*, void*, void*) {
  const UText argumentText = StringValueBytes(argument);
  std::string_view name(argumentText.begin, argumentText.Length());
  // One ending is removed, and only when something is left before it: "tvkrelay.service" becomes
  // "tvkrelay", while ".service" alone stays and matches no component.
  if (name.size() > kServiceSuffix.size() && name.ends_with(kServiceSuffix)) name.remove_suffix(kServiceSuffix.size());
  const ComponentRow* row = ComponentNamed(name);
  // An unknown name is no value and never reaches the package database. A known one that is not
  // installed still throws from BuildRecord.
  return row && BuildRecord(result, *row) ? 1 : 0;
}

int RunningServiceNamed(void* result, void* argument, void* directObject, void* state, void* data) {
  if (!Collect(result, argument, directObject, state, data)) return 0;
  if (static_cast<ServiceRecord*>(result)->state == ServiceState::Running) return 1;
  // Collect has already built the record in `result`. Returning 0 says there is no value there, so
  // it must be destroyed here or its strings would leak.
  DestroyService(result);
  return 0;
}

std::string ServiceStateText(const ServiceRecord& service) {
  switch (service.state) {
    case ServiceState::Running:
      return "Running";
    case ServiceState::Stopped:
      return "Stopped";
  }
  // Reached only by a state outside the two enumerators.
  return "Unknown";
}
Version VersionOf(const ServiceRecord& service) { return service.version; }
bool IsRunning(const ServiceRecord& service) { return service.state == ServiceState::Running; }

// The program below the install folder, in UTF-8.
std::string ServiceImagePath(const ServiceRecord& service) {
  std::string path = service.installFolder + "/";
  // Records take their name from a table row, whose first accepted name is that same name, so they
  // all get this part: /opt/TVKRelay gives /opt/TVKRelay/bin/TVKRelay, below the root in use.
  if (IsProductComponentName(service.name)) path += "bin/";
  path += service.programName;
  // Converted once, after joining; callers must not convert the result again.
  return ConvertLocal8BitToUTF8(UText(path)).AsUText().ToStdString();
}

// Gives the path whether or not a file is there; ImageFile is the one that looks.
int ImagePathOf(void* result, void*, void* directObject, void*, void*) {
  if (Service(directObject).installFolder.empty()) return 0;
  MakeStringValue(result, UText(ServiceImagePath(Service(directObject))));
  return 1;
}

int ImageFile(void* result, void*, void* directObject, void*, void*) {
  if (Service(directObject).installFolder.empty()) return 0;
  file image(filesystem_object::Path(UText(ServiceImagePath(Service(directObject)))));
  // No install folder is no value, but a folder without the program in it is NoSuchObject.
  // InstallFolder draws the same line.
  if (!image.IsRegularFile()) throw NoSuchObject();
  new (result) file(image);
  return 1;
}

int InstallFolder(void* result, void*, void* directObject, void*, void*) {
  const ServiceRecord& service = Service(directObject);
  if (service.installFolder.empty()) return 0;
  // The stored folder is still in the local encoding and needs its own conversion here, unlike the
  // image path.
  folder made(filesystem_object::Path(ConvertLocal8BitToUTF8(UText(service.installFolder)).AsUText()));
  if (!made.IsFolder()) throw NoSuchObject();
  new (result) folder(made);
  return 1;
}

// "name" "program name" "state"
std::string ServiceText(const ServiceRecord& service) {
  // A stopped Collrel reads "Collrel" "TVKCollrel" "Stopped", each part in its quotes.
  return '"' + service.name + "\" \"" + service.programName + "\" \"" + ServiceStateText(service) + '"';
}

struct ProductComponentServiceFile {
  // Room for one type and for sixteen entries: fifteen properties and the cast to string.
  StaticRegistrations<1, 16> r;
  ProductComponentServiceFile() {
    const char* t = "service";
    r.Type(t, sizeof(ServiceRecord), nullptr, nullptr, DestroyService);
    // Whether a service runs changes without any dependency telling: nothing is cached.
    auto property = [this](const char* singular, const char* plural, const char* index, const char* of,
                           const char* result, PropertyCallback evaluate) {
      r.Property(singular, plural, index, of, result, evaluate, nullptr, nullptr);
    };
    property(t, "services", "string", "", t, Collect);
    property("running service", "running services", "string", "", t, RunningServiceNamed);
    property("relay service", "relay services", "", "", t, FixedService<kRelay>);
    property("main gather service", "main gather services", "", "", t, FixedService<kMainGather>);
    property("proxy agent service", "proxy agent services", "", "", t, NoService);
    property("pontrel service", "pontrel services", "", "", t, FixedService<kPontrel>);
    property("consrel service", "consrel services", "", "", t, FixedService<kConsrel>);
    property("vistrel service", "vistrel services", "", "", t, FixedService<kVistrel>);
    property("delvrel service", "delvrel services", "", "", t, FixedService<kDelvrel>);
    property("state", "states", "", t, "string", OfDirectObject<&ServiceStateText>);
    property("version", "versions", "", t, "version", OfDirectObject<&VersionOf>);
    property("running", "runnings", "", t, "boolean", OfDirectObject<&IsRunning>);
    property("image path", "image paths", "", t, "string", ImagePathOf);
    property("file", "files", "", t, "file", ImageFile);
    property("folder", "folders", "", t, "folder", InstallFolder);
    // Makes a service usable where a string is wanted, with the text of ServiceText.
    r.Cast("string", t, "string", Unary<&ServiceText>);
  }
};

const ProductComponentServiceFile productComponentServiceFile;

}  // namespace
