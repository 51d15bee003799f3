// The client family: the agent itself as the relevance object "client" (its own executable,
// an "application"), with its identity, registration adapter, folders, authentication,
// character sets, banned prefetch plug-ins and the times of its last command and report.
// Other families add their properties of "client" by the type's name.
#include <atomic>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "data/unicode/nfc_normalization.h"
#include "inspectors/agent/cidr_string.h"
#include "inspectors/agent/client_context.h"
#include "inspectors/agent/client_identity.h"
#include "inspectors/agent/evaluation_manager_context.h"
#include "inspectors/agent/inspector_family.h"
#include "inspectors/agent/wake_on_lan_context.h"
#include "inspectors/general/filesystem_object.h"
#include "inspectors/general/inspector_storage_context.h"
#include "relevance/types/int64_value_type.h"
#include "relevance/types/string_value_access.h"
#include "text/charset/client_transcode.h"

// The agent as its own executable file; it adds nothing to an application but its type.
class client : public application {
 public:
  using application::application;
  explicit client(const filesystem_object& object) : application(object) {}
};

namespace {

// A context without the facet ends in an exception, and CharacterSetOrProcessEncoding depends on
// that for its fallback.
template <typename Facet>
Facet& Need() {
  return CurrentInspectorFacetOr<Facet, NoInspectorContext>();
}

// The normalized text is a temporary that lives until the end of the statement, long enough for
// the string value to be made from it. The returned 1 reports one value.
int PutText(void* result, UText text) {
  MakeStringValue(result, NormalizeUTF8(text).AsUText());
  return 1;
}

// Built once, from the status read then: a later change of the file is seen after a restart.
// A failed first build is tried again at the next evaluation.
const client& CachedClient() {
  static std::atomic<const client*> cached{nullptr};
  static std::mutex building;
  // The acquire pairs with the release store below: a thread that sees the pointer also sees the
  // finished object, and takes no lock.
  if (const client* value = cached.load(std::memory_order_acquire)) return *value;
  std::lock_guard<std::mutex> lock(building);
  // Another thread may have built the object while this one waited. The mutex already orders the
  // two, so a relaxed load is enough.
  if (const client* value = cached.load(std::memory_order_relaxed)) return *value;
  auto& storage = Need<InspectorStorageContext>();
  const auto executable = RequireFacetEntry<InspectorStorageContextError>(storage.clientExecutable);
  client made{filesystem_object(executable())};
  // The check comes before the store, so a failure leaves the pointer null and nothing unusable is
  // ever shared.
  if (!made.IsRegularFile()) throw NoSuchObject();
  const client* value = new client(made);  // kept for the life of the process
  cached.store(value, std::memory_order_release);
  return *value;
}

int Client(void* result, void*, void*, void*, void*) {
  // The caller gets its own copy in the result buffer, which the destructor registered for the
  // type may end without touching the cached object.
  new (result) client(CachedClient());
  return 1;
}

// Computed once; the probes of serial number, logical domain and zone are not repeated.
int Info(void* result, void*, void*, void*, void*) {
  static std::mutex computing;
  static std::string cached;
  // The lock is held during the probes, so evaluations arriving meanwhile wait for the one result
  // instead of probing too.
  std::lock_guard<std::mutex> lock(computing);
  // Empty means not yet computed, since the JSON text has at least its braces. An exception leaves
  // it empty and the next evaluation probes again, but a UUID that failed beside a readable serial
  // number stays absent until restart.
  if (cached.empty()) cached = ClientIdentityText(ReadClientIdentity());
  MakeStringValue(result, UText(cached));
  return 1;
}

// The storage entry is a template argument, so each folder property gets its own plain function of
// the evaluator's signature.
template <InspectorStorageContext::FolderProvider InspectorStorageContext::*Entry>
int StorageFolder(void* result, void*, void*, void*, void*) {
  auto& storage = Need<InspectorStorageContext>();
  const auto location = RequireFacetEntry<InspectorStorageContextError>(storage.*Entry);
  folder made{filesystem_object(location())};
  // The folder is checked as a local object first, so nothing is constructed in the result buffer
  // when the path is no folder.
  if (!made.IsFolder()) throw NoSuchObject();
  new (result) folder(made);
  return 1;
}

int RegistrationAddress(void* result, void*, void*, void*, void*) {
  IPAddress address;
  if (!Need<WakeOnLanContext>().GetRegistrationAddress(address)) throw NoSuchObject();
  new (result) IPAddress(address);
  return 1;
}

int RegistrationSubnetAddress(void* result, void*, void*, void*, void*) {
  Subnet subnet;
  if (!Need<WakeOnLanContext>().GetRegistrationSubnet(subnet)) throw NoSuchObject();
  // Only the subnet's address is given here; its prefix length appears in the CIDR property alone.
  new (result) IPAddress(subnet.address);
  return 1;
}

// The adapter's own address with the subnet's prefix length: its host bits are kept.
int RegistrationCidrAddress(void* result, void*, void*, void*, void*) {
  WakeOnLanContext& wakeOnLan = Need<WakeOnLanContext>();
  IPAddress address;
  Subnet subnet;
  // Both parts are needed, and the subnet is not asked for when the address is missing.
  if (!wakeOnLan.GetRegistrationAddress(address) || !wakeOnLan.GetRegistrationSubnet(subnet)) throw NoSuchObject();
  CidrStringValue(result, address, subnet.mask, false);
  return 1;
}

int RegistrationMacAddress(void* result, void*, void*, void*, void*) {
  MacAddressText text;
  if (!Need<WakeOnLanContext>().GetRegistrationMacAddress(text)) throw NoSuchObject();
  return PutText(result, text.Text());
}

int Brand(void* result, void*, void*, void*, void*) { return PutText(result, UText("Vantor")); }
int BuildTarget(void* result, void*, void*, void*, void*) { return PutText(result, UText("Solaris 11 Sparc")); }

// No value before the host has a time to tell.
using TimeEntry = std::int64_t (*)();
// An unset entry and a time of zero or below both return 0, which reports no value without an
// exception.
template <TimeEntry InspectorEvaluationManagerContext::*Entry>
int ManagerTime(void* result, void*, void*, void*, void*) {
  const auto entry = Need<InspectorEvaluationManagerContext>().*Entry;
  if (!entry) return 0;
  const std::int64_t time = entry();
  if (time <= 0) return 0;
  return Int64Value::Put(result, time);
}

int Authenticating(void* result, void*, void*, void*, void*) {
  *static_cast<unsigned char*>(result) = Need<AuthenticationContext>().IsAuthenticating() ? 1 : 0;
  return 1;
}

int Certificate(void* result, void*, void*, void*, void*) {
  // This is asked first so that ClientCertificate is called only when there is a certificate to
  // return.
  if (!Need<AuthenticationContext>().HasClientCertificate()) throw NoSuchObject();
  new (result) X509CertificateRecord(Need<AuthenticationContext>().ClientCertificate());
  return 1;
}

using NameEntry = void (*InspectorCharacterSetContext::*)(InspectorCharacterSetContext&, std::string&);

// There are two ways to have no name: a missing facet throws, while an unset entry returns an
// empty text. The callers treat them differently.
std::string HostCharacterSetName(NameEntry entry) {
  auto& sets = Need<InspectorCharacterSetContext>();
  std::string name;
  if (sets.*entry) (sets.*entry)(sets, name);
  return name;
}

int PutCharacterSetName(void* result, const std::string& name) {
  if (name.empty()) throw NoSuchObject();
  return PutText(result, UText(name));
}

// The query tools have no character-set facet: there the process's own encoding answers.
template <NameEntry Entry, std::string& (*ProcessEncodingName)()>
int CharacterSetOrProcessEncoding(void* result, void*, void*, void*, void*) {
  std::string name;
  // Only an exception leads to the process's encoding. A host that has the facet but gives an
  // empty name gets no fallback, and PutCharacterSetName then throws NoSuchObject.
  try {
    name = HostCharacterSetName(Entry);
  } catch (const std::exception&) {
    name = ProcessEncodingName();
  }
  return PutCharacterSetName(result, name);
}

// There is no fallback here: without the facet the exception passes on to the engine.
int ReportCharacterSet(void* result, void*, void*, void*, void*) {
  return PutCharacterSetName(result, HostCharacterSetName(&InspectorCharacterSetContext::ReportCharacterSetName));
}

// A list the host fills at the first value, then walked.
struct TextList {
  std::vector<std::string> texts;
  std::size_t cursor = 0;
};

// This is the one end test for both lists. With two texts, cursors 0 and 1 give values and cursor
// 2 throws NoSuchObject; an empty list throws at once.
int PutListText(void* result, const TextList& list) {
  if (list.cursor >= list.texts.size()) throw NoSuchObject();
  return PutText(result, UText(list.texts[list.cursor]));
}

int FirstCharacterSet(void* result, TextList& list, void*, void*) {
  auto& sets = Need<InspectorCharacterSetContext>();
  // The host replaces the list's contents, so starting again on the same state does not append. An
  // unset entry leaves a new list empty.
  if (sets.ListCharacterSetNames) sets.ListCharacterSetNames(sets, list.texts);
  list.cursor = 0;
  return PutListText(result, list);
}

int FirstBannedPlugin(void* result, TextList& list, void*, void*) {
  auto& banned = Need<InspectorPluginBlackListContext>();
  if (banned.ListBannedPrefetchPlugins) banned.ListBannedPrefetchPlugins(banned, list.texts);
  list.cursor = 0;
  return PutListText(result, list);
}

// The cursor still points at the text delivered last, so it moves before reading; the first step
// must have run on this state.
int NextText(void* result, TextList& list, void*, void*) {
  ++list.cursor;
  return PutListText(result, list);
}

using CharacterSets = PluralSteps<TextList, nullptr, nullptr, FirstCharacterSet, NextText>;
using BannedPlugins = PluralSteps<TextList, nullptr, nullptr, FirstBannedPlugin, NextText>;

using Sets = InspectorCharacterSetContext;
constexpr auto QvfCharacterSet =
    CharacterSetOrProcessEncoding<&Sets::QvfCharacterSetName, QvfTextEncodingName>;
constexpr auto LocalCharacterSet =
    CharacterSetOrProcessEncoding<&Sets::LocalCharacterSetName, LocalTextEncodingName>;

// The 1 and 20 match the one type and the twenty properties registered below, two of them through
// PluralSteps, so adding a property means raising the second number.
struct ClientInspectors {
  StaticRegistrations<1, 20> r;
  ClientInspectors() {
    const char* c = "client";
    const char* text = "string";
    const char* address = "ipv4or6 address";
    const KeyCallback pass = PassThroughCacheHook;
    // The size must be that of client, because Client constructs a whole object in the result
    // buffer. Naming "application" as parent matches the C++ base class.
    r.Type(c, sizeof(client), "application", filesystem_object::AddToCacheKey, DestroyFilesystemObject);
    r.Property(c, "clients", "", "", c, Client, nullptr, NoCacheHook);
    r.Property("info", "infos", "", c, text, Info, nullptr, NoCacheHook);
    r.Property("registration address", "registration addresses", "", c, address, RegistrationAddress, nullptr,
               NoCacheHook);
    r.Property("registration subnet address", "registration subnet addresses", "", c, address,
               RegistrationSubnetAddress, nullptr, NoCacheHook);
    r.Property("registration cidr address", "registration cidr addresses", "", c, text, RegistrationCidrAddress,
               nullptr, NoCacheHook);
    r.Property("registration mac address", "registration mac addresses", "", c, text, RegistrationMacAddress,
               nullptr, NoCacheHook);
    r.Property("brand", "brands", "", c, text, Brand, nullptr, NoCacheHook);
    r.Property("build target", "build targets", "", c, text, BuildTarget, nullptr, NoCacheHook);
    r.Property("last command time", "last command times", "", c, "time",
               ManagerTime<&InspectorEvaluationManagerContext::LastCommandTime>, nullptr, NoCacheHook);
    r.Property("last report time", "last report times", "", c, "time",
               ManagerTime<&InspectorEvaluationManagerContext::LastReportTime>, nullptr, NoCacheHook);
    // The names cross here: "data folder" reads the entry storageFolder, while "storage folder"
    // reads storageLocation.
    r.Property("data folder", "data folders", "", c, "folder", StorageFolder<&InspectorStorageContext::storageFolder>,
               nullptr, NoCacheHook);
    r.Property("storage folder", "storage folders", "", c, "folder",
               StorageFolder<&InspectorStorageContext::storageLocation>, nullptr, NoCacheHook);
    r.Property("authenticating", "authenticatings", "", c, "boolean", Authenticating, nullptr, NoCacheHook);
    r.Property("certificate", "certificates", "", c, "x509 certificate", Certificate, nullptr, NoCacheHook);
    CharacterSets::Register(r, "character set", "character sets", "", c, text, pass);
    // This shares its evaluator with "qvf character set" below, so the two properties give the
    // same answer.
    r.Property("deployment character set", "deployment character sets", "", c, text, QvfCharacterSet, nullptr, pass);
    r.Property("report character set", "report character sets", "", c, text, ReportCharacterSet, nullptr, pass);
    r.Property("qvf character set", "qvf character sets", "", c, text, QvfCharacterSet, nullptr, pass);
    r.Property("local character set", "local character sets", "", c, text, LocalCharacterSet, nullptr, pass);
    BannedPlugins::Register(r, "banned prefetch plugin", "banned prefetch plugins", "", c, text, pass);
  }
};

// Constructing this object during static initialization performs the registrations; no other code
// here refers to it.
const ClientInspectors clientInspectors;

}  // namespace
