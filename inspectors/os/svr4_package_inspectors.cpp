// The SVR4 package inspectors: "pkgdb", the installed packages as "pkginfo" values with their
// fields and any parameter of their pkginfo files, and the patches they record as applied,
// as patch ids and as "patch" values (the revisions of one patch base). Every value keeps the
// snapshot it points into. Texts come out of the local 8-bit encoding; arguments compared with
// patch ids go into it, package names and parameter keys are compared as given.
#include <algorithm>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inspectors/os/svr4_package_database.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/types/evaluator_adapters.h"
#include "text/strings/local_conversions.h"

namespace {

using namespace EvaluatorAdapters;
using PatchList = std::vector<std::string>;

struct PkgDbValue {
  PackageSnapshotPtr snapshot;
};
struct PkgInfoValue {
  PackageSnapshotPtr snapshot;
  const PkgInfoRecord* package;
};
// A run of a sorted patch-id list: entries [first, first + count), one patch base.
struct PatchValue {
  PackageSnapshotPtr snapshot;
  const PatchList* list;
  std::size_t first;
  std::size_t count;

  const std::string& At(std::size_t i) const { return (*list)[first + i]; }
  const std::string& Last() const { return At(count - 1); }
};

template <typename T>
void Destroy(void* value) {
  static_cast<T*>(value)->~T();
}

// The cache key of everything read from the snapshot: the folder and when it changed.
void FoldSnapshot(CacheKey& key, const void* value) {
  const PackageSnapshot& snapshot = *ValueOf<PkgDbValue>(value).snapshot;
  key.AddBytes(UText(snapshot.folder));
  const std::uint32_t time[2] = {static_cast<std::uint32_t>(snapshot.changeTime.tv_sec),
                                 static_cast<std::uint32_t>(snapshot.changeTime.tv_nsec)};
  key.AddBytes(UText(reinterpret_cast<const char*>(time), sizeof time));
}

std::string Utf8(std::string_view local) {
  return ConvertLocal8BitToUTF8(UText(local.data(), local.size())).AsUText().ToStdString();
}
std::string Local(UText utf8) { return ConvertUTF8ToLocal8Bit(utf8).AsUText().ToStdString(); }

const PatchList& PatchIdsOf(const PkgDbValue& db) { return db.snapshot->patchIds; }
const PatchList& PatchIdsOf(const PkgInfoValue& info) { return info.package->patches; }

// --- packages

PkgDbValue CurrentPkgDb() { return {PkgDb::Inspected().RefreshSnapshot()}; }

int NextPackage(void* result, void*, void* directObject, void* state, void*) {
  const PkgDbValue& db = ValueOf<PkgDbValue>(directObject);
  auto& index = *static_cast<std::uint32_t*>(state);
  if (index >= db.snapshot->packages.size()) throw NoSuchObject();
  new (result) PkgInfoValue{db.snapshot, &db.snapshot->packages[index++]};
  return 1;
}
int FirstPackage(void* result, void* argument, void* directObject, void* state, void* data) {
  *static_cast<std::uint32_t*>(state) = 0;
  return NextPackage(result, argument, directObject, state, data);
}

PkgInfoValue PackageNamed(UText instance, const PkgDbValue& db) { return {db.snapshot, &db.snapshot->PkgInfoNamed(instance)}; }

std::string Param(UText key, const PkgInfoValue& info) { return Utf8(info.snapshot->ReadParam(*info.package, key)); }

std::string Instance(const PkgInfoValue& info) { return Utf8(info.package->instance); }
template <std::optional<std::string> PkgInfoRecord::*Field>
std::string FieldOf(const PkgInfoValue& info) {
  const std::optional<std::string>& value = info.package->*Field;
  if (!value) throw NoSuchObject();
  return Utf8(*value);
}

// "pkginst", "version", "name" and "vendor", each quoted, separated by single spaces.
std::string PackageText(const PkgInfoValue& info) {
  std::string text;
  for (const std::string& piece : {Instance(info), FieldOf<&PkgInfoRecord::version>(info),
                                   FieldOf<&PkgInfoRecord::name>(info), FieldOf<&PkgInfoRecord::vendor>(info)}) {
    if (!text.empty()) text += ' ';
    text += '"' + piece + '"';
  }
  return text;
}

// --- patch ids

template <typename Owner>
int NextPatchId(void* result, void*, void* directObject, void* state, void*) {
  const PatchList& ids = PatchIdsOf(ValueOf<Owner>(directObject));
  auto& index = *static_cast<std::uint32_t*>(state);
  if (index >= ids.size()) throw NoSuchObject();
  MakeStringValue(result, UText(Utf8(ids[index++])));
  return 1;
}
template <typename Owner>
int FirstPatchId(void* result, void* argument, void* directObject, void* state, void* data) {
  *static_cast<std::uint32_t*>(state) = 0;
  return NextPatchId<Owner>(result, argument, directObject, state, data);
}

template <typename Owner>
std::string PatchIdNamed(UText id, const Owner& owner) {
  const std::string wanted = Local(id);
  for (const std::string& candidate : PatchIdsOf(owner)) {
    if (candidate == wanted) return Utf8(candidate);
  }
  throw NoSuchObject();
}

// --- patches

// A patch id is its base, '-' and its revision; an id without '-' is all base.
std::string_view BaseOf(const std::string& id) { return std::string_view(id).substr(0, id.find('-')); }
bool HasBase(const std::string& id, std::string_view base) {
  return id.size() > base.size() && id.starts_with(base) && id[base.size()] == '-';
}

// The runs of a list, one per base, ascending: the state is the index of the next run's start.
template <typename Owner>
int NextPatch(void* result, void*, void* directObject, void* state, void*) {
  const Owner& owner = ValueOf<Owner>(directObject);
  const PatchList& ids = PatchIdsOf(owner);
  auto& index = *static_cast<std::uint32_t*>(state);
  if (index >= ids.size()) throw NoSuchObject();
  const std::size_t first = index;
  const std::string_view base = BaseOf(ids[first]);
  std::size_t end = first + 1;
  while (end < ids.size() && HasBase(ids[end], base)) ++end;
  index = static_cast<std::uint32_t>(end);
  new (result) PatchValue{owner.snapshot, &ids, first, end - first};
  return 1;
}
template <typename Owner>
int FirstPatch(void* result, void* argument, void* directObject, void* state, void* data) {
  *static_cast<std::uint32_t*>(state) = 0;
  return NextPatch<Owner>(result, argument, directObject, state, data);
}

// The run of a base, or of a full id's base when the run holds that id.
template <typename Owner>
PatchValue PatchNamed(UText argument, const Owner& owner) {
  const PatchList& ids = PatchIdsOf(owner);
  const std::string wanted = Local(argument);
  const std::size_t dash = wanted.find('-');
  const std::string_view base = std::string_view(wanted).substr(0, dash);
  auto first = ids.begin();
  while (first != ids.end() && !HasBase(*first, base)) ++first;
  auto end = first;
  while (end != ids.end() && HasBase(*end, base)) ++end;
  if (first == end) throw NoSuchObject();
  if (dash != std::string::npos && std::find(first, end, wanted) == end) throw NoSuchObject();
  return {owner.snapshot, &ids, static_cast<std::size_t>(first - ids.begin()), static_cast<std::size_t>(end - first)};
}

std::string Base(const PatchValue& patch) {
  if (patch.count == 0) throw NoSuchObject();
  return Utf8(BaseOf(patch.At(0)));
}

// Where the revision begins in every entry of the run: after the first entry's first '-'.
// A first entry without a '-', or beginning with one, has no revision.
std::size_t RevisionOffset(const PatchValue& patch) {
  if (patch.count == 0) throw NoSuchObject();
  const std::size_t dash = patch.At(0).find('-');
  if (dash == std::string::npos || dash == 0) throw NoSuchObject();
  return dash + 1;
}
std::string RevisionAt(const PatchValue& patch, std::size_t i, std::size_t offset) {
  const std::string& id = patch.At(i);
  if (id.size() < offset) throw NoSuchObject();
  return Utf8(std::string_view(id).substr(offset));
}

struct RevisionWalk {
  std::uint32_t index;
  std::uint32_t offset;
};
int NextRevision(void* result, void*, void* directObject, void* state, void*) {
  const PatchValue& patch = ValueOf<PatchValue>(directObject);
  auto& walk = *static_cast<RevisionWalk*>(state);
  if (walk.index >= patch.count) throw NoSuchObject();
  MakeStringValue(result, UText(RevisionAt(patch, walk.index++, walk.offset)));
  return 1;
}
int FirstRevision(void* result, void* argument, void* directObject, void* state, void* data) {
  const auto offset = static_cast<std::uint32_t>(RevisionOffset(ValueOf<PatchValue>(directObject)));
  *static_cast<RevisionWalk*>(state) = {0, offset};
  return NextRevision(result, argument, directObject, state, data);
}

std::string RevisionNamed(UText revision, const PatchValue& patch) {
  const std::size_t offset = RevisionOffset(patch);
  const std::string wanted = Local(revision);
  for (std::size_t i = 0; i < patch.count; ++i) {
    const std::string& id = patch.At(i);
    if (id.size() >= offset && std::string_view(id).substr(offset) == wanted) return Utf8(wanted);
  }
  throw NoSuchObject();
}
std::string LeastRevision(const PatchValue& patch) { return RevisionAt(patch, 0, RevisionOffset(patch)); }
std::string GreatestRevision(const PatchValue& patch) {
  return RevisionAt(patch, patch.count - 1, RevisionOffset(patch));
}

void ExpirePackageSnapshot(const std::int64_t*, void*) { PkgDb::Inspected().MarkCheckNeeded(); }

struct Svr4PackageFile {
  StaticRegistrations<3, 24> r;
  CacheBlock cacheBlock;

  Svr4PackageFile() {
    const char* db = "pkgdb";
    const char* info = "pkginfo";
    const char* patch = "patch";
    const auto index = static_cast<std::uint32_t>(sizeof(std::uint32_t));
    r.Type(db, sizeof(PkgDbValue), nullptr, FoldSnapshot, Destroy<PkgDbValue>);
    r.Type(info, sizeof(PkgInfoValue), nullptr, nullptr, Destroy<PkgInfoValue>);
    r.Type(patch, sizeof(PatchValue), nullptr, nullptr, Destroy<PatchValue>);
    RegisterCache(&cacheBlock, sizeof cacheBlock, ExpirePackageSnapshot, nullptr);
    // Asked afresh by every evaluation: the check of the folder happens here.
    r.Property(db, "pkgdbs", "", "", db, World<&CurrentPkgDb>, nullptr, nullptr);
    r.PluralProperty(info, "pkginfos", "", db, info, index, FirstPackage, NextPackage);
    r.Property(info, "pkginfos", "string", db, info, WithArgument<&PackageNamed>);
    r.PluralProperty("patch id", "patch ids", "", db, "string", index, FirstPatchId<PkgDbValue>,
                     NextPatchId<PkgDbValue>);
    r.Property("patch id", "patch ids", "string", db, "string", WithArgument<&PatchIdNamed<PkgDbValue>>);
    r.Property("param", "params", "string", info, "string", WithArgument<&Param>);
    r.Property("pkginst", "pkginsts", "", info, "string", OfDirectObject<&Instance>);
    r.Property("name", "names", "", info, "string", OfDirectObject<&FieldOf<&PkgInfoRecord::name>>);
    r.Property("arch", "archs", "", info, "string", OfDirectObject<&FieldOf<&PkgInfoRecord::arch>>);
    r.Property("version", "versions", "", info, "string", OfDirectObject<&FieldOf<&PkgInfoRecord::version>>);
    r.Property("vendor", "vendors", "", info, "string", OfDirectObject<&FieldOf<&PkgInfoRecord::vendor>>);
    r.Property("category", "categories", "", info, "string", OfDirectObject<&FieldOf<&PkgInfoRecord::category>>);
    r.PluralProperty("patch id", "patch ids", "", info, "string", index, FirstPatchId<PkgInfoValue>,
                     NextPatchId<PkgInfoValue>);
    r.Property("patch id", "patch ids", "string", info, "string", WithArgument<&PatchIdNamed<PkgInfoValue>>);
    r.PluralProperty(patch, "patches", "", db, patch, index, FirstPatch<PkgDbValue>, NextPatch<PkgDbValue>);
    r.Property(patch, "patches", "string", db, patch, WithArgument<&PatchNamed<PkgDbValue>>);
    r.PluralProperty(patch, "patches", "", info, patch, index, FirstPatch<PkgInfoValue>, NextPatch<PkgInfoValue>);
    r.Property(patch, "patches", "string", info, patch, WithArgument<&PatchNamed<PkgInfoValue>>);
    r.Property("base", "bases", "", patch, "string", OfDirectObject<&Base>);
    r.PluralProperty("revision", "revisions", "", patch, "string", sizeof(RevisionWalk), FirstRevision,
                     NextRevision);
    r.Property("revision", "revisions", "string", patch, "string", WithArgument<&RevisionNamed>);
    r.Property("greatest revision", "greatest revisions", "", patch, "string", OfDirectObject<&GreatestRevision>);
    r.Property("least revision", "least revisions", "", patch, "string", OfDirectObject<&LeastRevision>);
    r.Cast("string", info, "string", Unary<&PackageText>, nullptr);
  }
  ~Svr4PackageFile() { UnregisterCache(&cacheBlock); }
};

const Svr4PackageFile svr4PackageFile;

}  // namespace
