// Shared C libraries bound on their first call rather than at program load. The build writes,
// for each such library, a hidden stub per exported function that jumps through a slot of its
// own; an empty slot enters the binder below, which opens the library by its soname, finds the
// function and fills the slot, so a run that never calls into the library never maps it. A
// program keeps the stubs, slots and names of the functions it calls only.
// Where the build links a library the ordinary way, it has no descriptor here and is loaded.
#pragma once

#include <cstdint>
#include <string>

// One function of a lazily bound library that the program calls.
struct LazyFunction {
  const char* name;
  void** slot;
};

// One lazily bound library, as the generated stubs describe it. Only the binder touches
// `handle` and `ready`, under its lock.
struct LazyLibrary {
  const char* name;          // the build's short name: "crypto", "sqlite3"
  const char* soname;        // exactly the one the build linked against
  const char* const* needs;  // sonames it links that are bound lazily too (null-ended)
  const LazyFunction* functions;  // the program's functions of it, up to `functionsEnd`
  const LazyFunction* functionsEnd;
  void* handle;
  bool ready;  // loaded and its hooks run: slots may be filled for every thread
};

namespace LazyBinding {

// Runs `hook` once the library the build calls `name` is loaded: now when it already is, or
// when the build binds it at program load; otherwise on the first call into it, before that
// call goes on. The hook may call into the library; other threads' calls wait for it. It must
// not raise: it runs inside whichever call happened to be the first.
void WhenLoaded(const char* name, void (*hook)());

enum class LoadResult { Loaded, LibraryMissing, FunctionMissing };
// Loads the library `name` now and binds every function of it that the program calls, running
// its hooks; a library or function that is missing is answered, with the loader's text in
// `failure`, instead of ending the process. Loaded where the build links the library at program load.
LoadResult TryLoad(const char* name, std::string& failure);

// Whether the build binds the library `name` on first use in this program.
bool IsLazy(const char* name);

// Whether the library `name` is mapped: always for a library bound at program load.
bool IsLoaded(const char* name);

}  // namespace LazyBinding
