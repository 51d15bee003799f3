#include "inspectors/zones/scf_api.h"

#include <dlfcn.h>
#include <unistd.h>

#include <iterator>
#include <string_view>

#include "platform/sys/process_facts.h"

namespace {

constexpr const char* kSymbolNames[] = {
#define TVK_SCF_SYMBOL_NAME(position, Name, symbol, result, parameters) #symbol,
    TVK_SCF_FUNCTIONS(TVK_SCF_SYMBOL_NAME)
#undef TVK_SCF_SYMBOL_NAME
};
static_assert(std::size(kSymbolNames) == kScfFunctionCount);
#define TVK_SCF_CHECK_POSITION(position, Name, symbol, result, parameters) \
  static_assert(std::string_view(kSymbolNames[position]) == #symbol, "table rows out of position order");
TVK_SCF_FUNCTIONS(TVK_SCF_CHECK_POSITION)
#undef TVK_SCF_CHECK_POSITION

std::optional<std::string>& TestLibraryPath() {
  static std::optional<std::string> path;
  return path;
}

constexpr const char kSystemLibrary[] = "/lib/libscf.so";

// The library is code run inside the agent, so only an absolute path of the system's may
// name it, never a search path or variable: on Solaris the system's own library, elsewhere
// the stand-in installed beside the running program.
std::string BuiltInLibraryPath() {
#if !defined(__sun)
  std::string program;
  if (SystemProcessFacts().ReadExecutablePath(::getpid(), program)) {
    return program.substr(0, program.rfind('/') + 1) + "libscf.so";
  }
#endif
  return kSystemLibrary;
}

}  // namespace

const char* SCF_API::SymbolName(std::int32_t position) {
  if (position < 0 || position >= kScfFunctionCount) return "";
  return kSymbolNames[position];
}

std::string SCF_API::LibraryPath() { return TestLibraryPath() ? *TestLibraryPath() : BuiltInLibraryPath(); }

SCF_API& SCF_API::Instance() { return LoadedInstance<SCF_API, SCF_APIOpenError, SCF_APISymError>(); }

void SCF_API::SetLibraryPathForTesting(std::optional<std::string> path) {
  TestLibraryPath() = std::move(path);
  ProcessBinding<SCF_API>().Close();
}

int SCF_API::OpenFlags() const { return RTLD_LAZY; }

void SCF_API::AddLibraryPaths(std::vector<std::string>& paths) const {
  paths.push_back(LibraryPath());
}

void SCF_API::AddSymbols() {
  for (const char* name : kSymbolNames) AddSymbol(name);
}
