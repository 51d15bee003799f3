// The types "environment" and "environment variable": this process's environment, its
// variables in name order or by exact name, their names and values, and the "NAME = value"
// text; and per process its command-line arguments and its environment.
#include <new>
#include <optional>

#include "inspectors/agent/inspector_family.h"
#include "inspectors/agent/process_strings.h"
#include "inspectors/general/process_record.h"
#include "data/unicode/nfc_normalization.h"
#include "relevance/types/evaluator_adapters.h"

namespace {

using namespace EvaluatorAdapters;

void DestroyMap(void* value) { static_cast<EnvironmentVariableMap*>(value)->~EnvironmentVariableMap(); }
void DestroyVariable(void* value) { static_cast<EnvironmentVariable*>(value)->~EnvironmentVariable(); }

void FoldVariable(CacheKey& key, const void* value) {
  const auto& v = ValueOf<EnvironmentVariable>(value);
  key.AddBytes(UText(v.name));
  key.AddBytes(UText("=", 1));
  key.AddBytes(UText(v.value));
}

EnvironmentVariableMap Environment() { return OwnEnvironment(); }

struct VariableCursor {
  const EnvironmentVariableMap* map = nullptr;
  EnvironmentVariableMap::const_iterator position;
};
void StartVariables(VariableCursor& s, void*, void* environment) {
  s.map = &ValueOf<EnvironmentVariableMap>(environment);
  s.position = s.map->begin();
}
int NextVariable(void* result, VariableCursor& s, void*, void*) {
  if (s.position == s.map->end()) throw NoSuchObject();
  new (result) EnvironmentVariable{s.position->first, s.position->second};
  ++s.position;
  return 1;
}
using Variables = PluralSteps<VariableCursor, &StartVariables, nullptr, &NextVariable>;

EnvironmentVariable VariableNamed(UText name, const EnvironmentVariableMap& map) {
  return FindEnvironmentVariable(map, name);
}
std::string Name(const EnvironmentVariable& v) { return v.name; }
std::string Value(const EnvironmentVariable& v) { return v.value; }
std::string AsText(const EnvironmentVariable& v) { return v.name + " = " + v.value; }

using ProcessInspectors::InspectedProcessFacts;
using ProcessInspectors::ProcessRecord;

std::string NormalizedArgument(const std::string& argument) {
  return std::string(NormalizeUTF8(UText(argument)).AsUText().View());
}

struct ArgumentCursor {
  std::optional<StringList> list;
  std::uint32_t index = 0;
};
void StartArguments(ArgumentCursor& s, void*, void* process) {
  s.list.emplace(ValueOf<ProcessRecord>(process).PidNumber(), InspectedProcessFacts());
  s.index = 0;
}
int NextArgument(void* result, ArgumentCursor& s, void*, void*) {
  Construct(result, NormalizedArgument(s.list->ItemAt(++s.index)));
  return 1;
}
using Arguments = PluralSteps<ArgumentCursor, &StartArguments, nullptr, &NextArgument>;

std::string ArgumentNumber(const std::int64_t& n, const ProcessRecord& process) {
  if (n < 1 || n > 0xffffffffLL) throw NoSuchObject();
  StringList list(process.PidNumber(), InspectedProcessFacts());
  return NormalizedArgument(list.ItemAt(static_cast<std::uint32_t>(n)));
}

EnvironmentVariableMap ProcessEnvironmentOf(const ProcessRecord& process) {
  return ProcessEnvironment::Read(process.PidNumber(), InspectedProcessFacts());
}

struct EnvironmentFile {
  StaticRegistrations<2, 10> r;
  EnvironmentFile() {
    const char* e = "environment";
    const char* v = "environment variable";
    r.Type(e, sizeof(EnvironmentVariableMap), nullptr, nullptr, DestroyMap);
    r.Type(v, sizeof(EnvironmentVariable), nullptr, FoldVariable, DestroyVariable);
    r.Property("environment", "environments", "", "", e, World<&Environment>, nullptr, NoCacheHook);
    Variables::Register(r, "variable", "variables", "", e, v);
    r.Property("variable", "variables", "string", e, v, WithArgument<&VariableNamed>, nullptr, NoCacheHook);
    r.Property("name", "names", "", v, "string", Of<&Name>, nullptr, NoCacheHook);
    r.Property("value", "values", "", v, "string", Of<&Value>, nullptr, NoCacheHook);
    r.Cast("string", v, "string", Unary<&AsText>, PassThroughCacheHook);
    Arguments::Register(r, "command line argument", "command line arguments", "", "process", "string");
    r.Property("command line argument", "command line arguments", "integer", "process", "string",
               WithArgument<&ArgumentNumber>, nullptr, NoCacheHook);
    r.Property("environment", "environments", "", "process", e, Of<&ProcessEnvironmentOf>, nullptr, NoCacheHook);
  }
};

const EnvironmentFile environmentFile;

}  // namespace
