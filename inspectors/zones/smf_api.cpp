#include "inspectors/zones/smf_api.h"

#include <dlfcn.h>

#include <cstdlib>
#include <memory>

#include "inspectors/zones/scf_api.h"

namespace {

constexpr const char* kSymbolNames[] = {
#define TVK_SMF_SYMBOL_NAME(position, Name, symbol, result, parameters) #symbol,
    TVK_SMF_FUNCTIONS(TVK_SMF_SYMBOL_NAME)
#undef TVK_SMF_SYMBOL_NAME
};

}  // namespace

SMF_API& SMF_API::Instance() { return LoadedInstance<SMF_API, Unavailable, Unavailable>(); }

std::optional<std::string> SMF_API::InstanceState(const char* fmri) {
  try {
    const auto getState = Instance().SymbolAs<GetStateFunction>(kGetState);
    const std::unique_ptr<char, decltype(&std::free)> state(getState(fmri), &std::free);
    if (!state) return std::nullopt;
    return std::string(state.get());
  } catch (const UNIXDynamicLib::Error&) {
    return std::nullopt;
  }
}

bool SMF_API::DisableInstance(const char* fmri) {
  try {
    return Instance().SymbolAs<DisableInstanceFunction>(kDisableInstance)(fmri, 0) == 0;
  } catch (const UNIXDynamicLib::Error&) {
    return false;
  }
}

void SMF_API::CloseForTesting() { ProcessBinding<SMF_API>().Close(); }

int SMF_API::OpenFlags() const { return RTLD_LAZY; }

void SMF_API::AddLibraryPaths(std::vector<std::string>& paths) const { paths.push_back(SCF_API::LibraryPath()); }

void SMF_API::AddSymbols() {
  for (const char* name : kSymbolNames) AddSymbol(name);
}
