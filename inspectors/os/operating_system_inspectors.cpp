// The relevance type "operating system": the record of the running system and its names,
// release numbers, architecture and display name; and the world properties of the computer's
// host, domain and DNS names, its boot time and uptime. Two global dependencies let cached
// results follow the operating system (constant for the process) and the host name.
#include <new>
#include <string>

#include "data/system/boot_and_process_facts.h"
#include "inspectors/agent/inspector_family.h"
#include "inspectors/general/process_record.h"
#include "inspectors/os/inspected_system_facts.h"
#include "inspectors/os/inspector_network_context.h"
#include "inspectors/os/operating_system.h"
#include "relevance/datetime/date_time.h"
#include "relevance/types/calendar_values.h"
#include "relevance/types/evaluator_adapters.h"
#include "relevance/types/int64_arithmetic.h"
#include "relevance/types/version.h"
#include "text/strings/local_conversions.h"

namespace {

using namespace EvaluatorAdapters;

// The record of the first use, kept for the process: the system does not change under it.
const OSReleaseInfo& StableOSSnapshot() {
  static const OSReleaseInfo snapshot = OperatingSystemNameText();
  return snapshot;
}

void FoldStableOSProperties(CacheKey& key) {
  const OSReleaseInfo& s = StableOSSnapshot();
  for (const std::string* member : {&s.name, &s.version, &s.build, &s.release, &s.architecture, &s.machine,
                                    &s.codename})
    key.AddBytes(UText(*member));
}

void FoldComputerName(CacheKey& key) {
  std::string name;
  if (InspectedSystemFacts().HostName(name)) key.AddBytes(UText(name));
}

FamilyGlobalDependency* stableOS = nullptr;
FamilyGlobalDependency* stableComputerName = nullptr;
void StableOSKey(CacheKey& key) { stableOS->AddTo(key); }
void StableComputerNameKey(CacheKey& key) { stableComputerName->AddTo(key); }

std::string NonEmpty(const std::string& text) {
  if (text.empty()) throw NoSuchObject();
  return text;
}

// Values of the record.

OSReleaseInfo CurrentOperatingSystem() { return OperatingSystemNameText(); }
std::string OperatingSystemText(const OSReleaseInfo& os) {
  return os.version.empty() ? os.name : os.name + " (" + os.version + ")";
}
std::string Name(const OSReleaseInfo& os) { return os.name; }
std::string Release(const OSReleaseInfo& os) { return os.version; }
std::string Build(const OSReleaseInfo& os) { return NonEmpty(os.build); }
std::string Architecture(const OSReleaseInfo& os) { return NonEmpty(os.architecture); }
std::string Machine(const OSReleaseInfo& os) { return NonEmpty(os.machine); }
std::string Codename(const OSReleaseInfo& os) { return NonEmpty(os.codename); }
std::string DisplayName(const OSReleaseInfo& os) { return os.displayName.empty() ? os.name : os.displayName; }
Version VersionOf(const OSReleaseInfo& os) {
  if (os.release.empty()) throw NoSuchObject();
  return Version::FromText(os.release.data(), os.release.size());
}

template <bool Answer>
bool Constant(const OSReleaseInfo&) {
  return Answer;
}
bool LittleEndian(const OSReleaseInfo&) { return AlwaysFalse(); }
bool BigEndian(const OSReleaseInfo&) { return !AlwaysFalse(); }

std::int64_t Major(const OSReleaseInfo& os) { return ParseReleaseNumbers(UText(os.release)).major; }
std::int64_t Minor(const OSReleaseInfo& os) { return ParseReleaseNumbers(UText(os.release)).minor; }
std::int64_t BuildNumber(const OSReleaseInfo& os) { return ParseReleaseNumbers(UText(os.release)).build; }
std::int64_t BuildNumberHigh(const OSReleaseInfo& os) { return BuildNumber(os) >> 16; }
std::int64_t BuildNumberLow(const OSReleaseInfo& os) { return BuildNumber(os) & 0xFFFF; }

// A system whose login records tell no boot time answers the time value zero.
std::int64_t BootTime() {
  const std::int32_t seconds = GetSystemBootTime(ProcessInspectors::InspectedProcessFacts());
  try {
    return Int64TimesChecked(Calendar::OneSecond, seconds);
  } catch (const NoSuchObject&) {
    throw;
  } catch (const std::exception&) {
    throw NoSuchObject();
  }
}
std::int64_t BootTimeOf(const OSReleaseInfo&) { return BootTime(); }
std::int64_t Uptime(const OSReleaseInfo&) {
  const std::int64_t boot = BootTime();
  try {
    return Int64SubtractChecked(CurrentTimeValue(), boot);
  } catch (const std::exception&) {
    throw NoSuchObject();
  }
}

// The computer's names.

std::string HostNameText() {
  std::string name;
  if (!InspectedSystemFacts().HostName(name)) throw NoSuchObject();
  return name.substr(0, name.find('\0'));
}

std::string DomainNameText() {
  std::string domain;
  if (!InspectedSystemFacts().RpcDomain(domain)) throw NoSuchObject();
  domain = domain.substr(0, domain.find('\0'));
  return ConvertLocal8BitToUTF8(UText(domain)).AsUText().ToStdString();
}

std::string DnsNameText() {
  const auto& facet = CurrentInspectorFacet<InspectorNetworkContext>();
  if (!facet.GetDnsName) throw InspectorNetworkContextError();
  char* name = nullptr;
  if (!facet.GetDnsName(&name, InspectorAllocate)) throw NoSuchObject();
  return ConvertLocal8BitToUTF8(UText(name ? name : "")).AsUText().ToStdString();
}

void DestroyRecord(void* value) { static_cast<OSReleaseInfo*>(value)->~OSReleaseInfo(); }

struct OperatingSystemFile {
  FamilyGlobalDependency osDependency{"StableOSProperties", FoldStableOSProperties};
  FamilyGlobalDependency nameDependency{"StableComputerNameProperties", FoldComputerName};
  StaticRegistrations<1, 38> r;

  OperatingSystemFile() {
    stableOS = &osDependency;
    stableComputerName = &nameDependency;
    const char* os = "operating system";
    const char* s = "string";
    const char* b = "boolean";
    const char* i = "integer";
    r.Type(os, sizeof(OSReleaseInfo), nullptr, nullptr, DestroyRecord);
    r.Cast(s, os, s, Unary<&OperatingSystemText>);
    r.Property(os, "operating systems", "", "", os, World<&CurrentOperatingSystem>, nullptr, StableOSKey);
    auto of = [&](const char* singular, const char* plural, const char* result, PropertyCallback evaluate,
                  KeyCallback key = PassThroughCacheHook) {
      r.Property(singular, plural, "", os, result, evaluate, nullptr, key);
    };
    of("name", "names", s, OfDirectObject<&Name>);
    of("release", "releases", s, OfDirectObject<&Release>);
    of("windows", "windowses", b, OfDirectObject<&Constant<false>>);
    of("unix", "unixes", b, OfDirectObject<&Constant<true>>);
    of("linux", "linuxes", b, OfDirectObject<&Constant<false>>);
    of("mac", "macs", b, OfDirectObject<&Constant<false>>);
    of("android", "androids", b, OfDirectObject<&Constant<false>>);
    of("embedded", "embeddeds", b, OfDirectObject<&Constant<false>>);
    of("major version", "major versions", i, OfDirectObject<&Major>);
    of("minor version", "minor versions", i, OfDirectObject<&Minor>);
    of("update level", "update levels", i, OfDirectObject<&Minor>);
    of("build number", "build numbers", i, OfDirectObject<&BuildNumber>);
    of("build number high", "build number highs", i, OfDirectObject<&BuildNumberHigh>);
    of("build number low", "build number lows", i, OfDirectObject<&BuildNumberLow>);
    of("build", "builds", s, OfDirectObject<&Build>);
    of("architecture", "architectures", s, OfDirectObject<&Architecture>);
    of("machine", "machines", s, OfDirectObject<&Machine>);
    of("codename", "codenames", s, OfDirectObject<&Codename>);
    of("product info string", "product info strings", s, OfDirectObject<&Codename>);
    of("display name", "display names", s, OfDirectObject<&DisplayName>);
    of("version", "versions", "version", OfDirectObject<&VersionOf>);
    of("boot time", "boot times", "time", OfDirectObject<&BootTimeOf>, NoCacheHook);
    of("uptime", "uptimes", "time interval", OfDirectObject<&Uptime>, NoCacheHook);
    of("little endian", "little endians", b, OfDirectObject<&LittleEndian>);
    of("big endian", "big endians", b, OfDirectObject<&BigEndian>);
    r.Property("hostname", "hostnames", "", "", s, World<&HostNameText>);
    r.Property("host name", "host names", "", "", s, World<&HostNameText>);
    r.Property("computer name", "computer names", "", "", s, World<&HostNameText>, nullptr, StableComputerNameKey);
    r.Property("domainname", "domainnames", "", "", s, World<&DomainNameText>);
    r.Property("domain name", "domain names", "", "", s, World<&DomainNameText>);
    r.Property("dns name", "dns names", "", "", s, World<&DnsNameText>);
  }
};

const OperatingSystemFile operatingSystemFile;

}  // namespace
