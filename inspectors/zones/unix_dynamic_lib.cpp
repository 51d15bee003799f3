/*
 * Opens a library with dlopen, resolves a binding's whole symbol list into a table and serves
 * addresses from it by position. Load runs Open, then ResolveSymbols, and stores the handle last,
 * so a failure in either leaves the object closed. Close and the destructor drop the table along
 * with the handle, since its addresses may not outlive the library.
 */
#include "inspectors/zones/unix_dynamic_lib.h"

#include <dlfcn.h>

UNIXDynamicLib::~UNIXDynamicLib() {
  symbols_.clear();
  if (handle_) dlclose(handle_);
}

void UNIXDynamicLib::Load() {
  ClearError();
  if (handle_) return;
  void* handle = Open();
  try {
    symbols_ = ResolveSymbols(handle);
  } catch (...) {
    dlclose(handle);
    throw;
  }
  handle_ = handle;
}

void* UNIXDynamicLib::Open() {
  const int mode = OpenFlags();
  std::vector<std::string> paths;
  AddLibraryPaths(paths);
  if (paths.empty()) {
    // The running program and the libraries it was started with.
    if (void* handle = dlopen(nullptr, mode)) return handle;
    RecordError(LibraryErrorKind::Open);
    throw OpenError();
  }
  for (const std::string& path : paths) {
    if (void* handle = dlopen(path.c_str(), mode)) {
      // Forgets the errors recorded for candidates that failed before this one.
      ClearError();
      return handle;
    }
    RecordError(LibraryErrorKind::Open);
  }
  throw OpenError();
}

std::vector<void*> UNIXDynamicLib::ResolveSymbols(void* handle) {
  specs_.clear();
  AddSymbols();
  // Taking the list out leaves specs_ empty even when a missing symbol throws below.
  const std::vector<SymbolSpec> specs = std::move(specs_);
  specs_.clear();
  std::vector<void*> table;
  table.reserve(specs.size());
  for (const SymbolSpec& spec : specs) {
    // Clears any older loader error, so the text recorded after a failed dlsym belongs to this
    // symbol.
    dlerror();
    void* address = dlsym(handle, spec.name.c_str());
    if (!address && !spec.optional) {
      RecordError(LibraryErrorKind::Symbol);
      throw SymError(spec.name);
    }
    // A missing optional symbol still takes its place as null, which keeps later positions right.
    table.push_back(address);
  }
  return table;
}

bool UNIXDynamicLib::HasSymbol(std::int32_t index) const {
  if (!handle_) throw Uninitialized();
  if (index < 0 || static_cast<std::size_t>(index) >= symbols_.size()) throw Invalid();
  return symbols_[static_cast<std::size_t>(index)] != nullptr;
}

void* UNIXDynamicLib::SymbolAt(std::int32_t index) const {
  if (!HasSymbol(index)) throw SymNotFound();
  return symbols_[static_cast<std::size_t>(index)];
}

void UNIXDynamicLib::Close(std::int32_t mode) {
  ClearError();
  if (!handle_) return;
  symbols_.clear();
  const int refused = dlclose(handle_);
  // Forgotten even when dlclose refuses, so the next Load opens afresh.
  handle_ = nullptr;
  if (refused) {
    RecordError(LibraryErrorKind::Close);
    if (mode == kRaiseCloseError) throw CloseError();
  }
}

UNIXDynamicLib& UNIXDynamicLib::AddSymbol(const char* name, std::int32_t optional) {
  specs_.push_back(SymbolSpec{name, optional});
  return *this;
}

void UNIXDynamicLib::ClearError() {
  errorKind_ = LibraryErrorKind::None;
  errorText_.clear();
}

void UNIXDynamicLib::RecordError(LibraryErrorKind kind) {
  const char* text = dlerror();
  errorText_ = text ? text : "";
  errorKind_ = kind;
}
