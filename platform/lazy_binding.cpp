#include "platform/lazy_binding.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <new>
#include <pthread.h>
#include <string>
#include <unistd.h>

#if defined(__x86_64__) && defined(__linux__)
#define TVK_LAZY_BINDING_SUPPORTED 1
#endif

namespace {

// One lock for every library: loading is rare, and a hook may call into a library that needs
// another one loaded first. Recursive, since a hook calls into the library it waits for.
std::recursive_mutex bindingLock;
using BindingGuard = std::lock_guard<std::recursive_mutex>;

// A child forked while another thread loads a library would inherit the lock held: forks wait
// for the load instead. The child's one thread has a new id, which the lock it inherited does
// not know as its owner, so the child starts from a new lock. It gives the old one back first
// (refused, as it owns it no longer) so that a thread checker does not count it held for
// ever. Installed with the first load.
void HoldTheLockAcrossForks() {
  static const bool installed = [] {
    pthread_atfork([] { bindingLock.lock(); }, [] { bindingLock.unlock(); },
                   [] {
                     bindingLock.unlock();
                     new (&bindingLock) std::recursive_mutex;
                   });
    return true;
  }();
  (void)installed;
}

const char* ProgramName() {
#ifdef __GLIBC__
  return program_invocation_short_name;
#else
  return getprogname();
#endif
}

struct ErrnoKeeper {
  int saved = errno;
  ~ErrnoKeeper() { errno = saved; }
};

struct PendingHook {
  LazyLibrary* library;
  void (*hook)();
  PendingHook* next;
};
PendingHook* pendingHooks = nullptr;  // guarded by bindingLock

#if TVK_LAZY_BINDING_SUPPORTED
// The generated stub sets put a pointer to their descriptor into this section.
extern "C" LazyLibrary* __start_tvk_lazy_libraries[] __attribute__((weak, visibility("hidden")));
extern "C" LazyLibrary* __stop_tvk_lazy_libraries[] __attribute__((weak, visibility("hidden")));
#endif

template <typename Visit>
LazyLibrary* FindLibrary(Visit matches) {
#if TVK_LAZY_BINDING_SUPPORTED
  if (!__start_tvk_lazy_libraries) return nullptr;
  for (LazyLibrary** entry = __start_tvk_lazy_libraries; entry != __stop_tvk_lazy_libraries; ++entry) {
    if (matches(**entry)) return *entry;
  }
#else
  (void)matches;
#endif
  return nullptr;
}

LazyLibrary* FindByName(const char* name) {
  return FindLibrary([name](const LazyLibrary& library) { return std::strcmp(library.name, name) == 0; });
}

// Nothing sensible can follow a library that will not load: say which one, keep what was
// already answered, and stop without running destructors that might call into it.
[[noreturn]] void Fail(const std::string& text) {
  std::fflush(stdout);
  const std::string line = std::string(ProgramName()) + ": " + text + "\n";
  ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
  _exit(127);
}

void RunHooksOf(LazyLibrary& library) {
  // A hook may register another one; take them one at a time.
  for (;;) {
    PendingHook** link = &pendingHooks;
    while (*link && (*link)->library != &library) link = &(*link)->next;
    PendingHook* found = *link;
    if (!found) return;
    *link = found->next;
    void (*hook)() = found->hook;
    delete found;
    hook();
  }
}

// False, with the text, when the library or one it needs cannot be opened.
bool TryOpen(LazyLibrary& library, std::string& failure) {
  HoldTheLockAcrossForks();
  for (const char* const* need = library.needs; need && *need; ++need) {
    LazyLibrary* first = FindLibrary([need](const LazyLibrary& other) { return std::strcmp(other.soname, *need) == 0; });
    if (first && !first->handle && !TryOpen(*first, failure)) return false;
  }
  dlerror();
  void* handle = dlopen(library.soname, RTLD_LAZY | RTLD_GLOBAL);
  if (!handle) {
    const char* reason = dlerror();
    failure = std::string("cannot load the shared library ") + library.soname + ": " + (reason ? reason : "unknown reason");
    return false;
  }
  library.handle = handle;
  RunHooksOf(library);
  library.ready = true;
  return true;
}

void Load(LazyLibrary& library) {
  std::string failure;
  if (!TryOpen(library, failure)) Fail(failure);
}

std::string MissingFunctionText(const LazyLibrary& library, const char* name) {
  return std::string("the shared library ") + library.soname + " has no function " + name;
}

}  // namespace

// Entered from a stub whose slot is still empty; returns the function to go on to.
extern "C" __attribute__((visibility("hidden"))) void* TvkLazyBind(LazyLibrary* library, const LazyFunction* entry) {
  // Loading may set errno; the caller's call has not begun yet, so it must see errno as it left it.
  const ErrnoKeeper keepErrno;
  BindingGuard guard(bindingLock);
  if (!library->handle) Load(*library);
  dlerror();
  void* function = dlsym(library->handle, entry->name);
  if (!function) Fail(MissingFunctionText(*library, entry->name));
  // While its hooks run only their own thread goes on; every other thread waits here.
  if (library->ready) __atomic_store_n(entry->slot, function, __ATOMIC_RELEASE);
  return function;
}

#if TVK_LAZY_BINDING_SUPPORTED
// The stubs leave the descriptor in r10 and the function's record in r11, neither of which carries an
// argument. Every argument register is kept around the call: the six integer ones, rax (the
// vector count of a variadic call) and xmm0-7; arguments on the stack are left where they are,
// since the function is entered by a jump.
__asm__(R"(
    .text
    .p2align 4
    .globl  TvkLazyEnter
    .hidden TvkLazyEnter
    .type   TvkLazyEnter, @function
TvkLazyEnter:
    .cfi_startproc
    subq    $200, %rsp
    .cfi_adjust_cfa_offset 200
    movdqa  %xmm0, 0(%rsp)
    movdqa  %xmm1, 16(%rsp)
    movdqa  %xmm2, 32(%rsp)
    movdqa  %xmm3, 48(%rsp)
    movdqa  %xmm4, 64(%rsp)
    movdqa  %xmm5, 80(%rsp)
    movdqa  %xmm6, 96(%rsp)
    movdqa  %xmm7, 112(%rsp)
    movq    %rdi, 128(%rsp)
    movq    %rsi, 136(%rsp)
    movq    %rdx, 144(%rsp)
    movq    %rcx, 152(%rsp)
    movq    %r8, 160(%rsp)
    movq    %r9, 168(%rsp)
    movq    %rax, 176(%rsp)
    movq    %r10, %rdi
    movq    %r11, %rsi
    call    TvkLazyBind
    movq    %rax, %r11
    movdqa  0(%rsp), %xmm0
    movdqa  16(%rsp), %xmm1
    movdqa  32(%rsp), %xmm2
    movdqa  48(%rsp), %xmm3
    movdqa  64(%rsp), %xmm4
    movdqa  80(%rsp), %xmm5
    movdqa  96(%rsp), %xmm6
    movdqa  112(%rsp), %xmm7
    movq    128(%rsp), %rdi
    movq    136(%rsp), %rsi
    movq    144(%rsp), %rdx
    movq    152(%rsp), %rcx
    movq    160(%rsp), %r8
    movq    168(%rsp), %r9
    movq    176(%rsp), %rax
    addq    $200, %rsp
    .cfi_adjust_cfa_offset -200
    jmp     *%r11
    .cfi_endproc
    .size   TvkLazyEnter, .-TvkLazyEnter
)");
#endif

namespace LazyBinding {

void WhenLoaded(const char* name, void (*hook)()) {
  {
    BindingGuard guard(bindingLock);
    LazyLibrary* library = FindByName(name);
    if (library && !library->handle) {
      PendingHook** end = &pendingHooks;
      while (*end) end = &(*end)->next;
      *end = new PendingHook{library, hook, nullptr};
      return;
    }
  }
  hook();
}

LoadResult TryLoad(const char* name, std::string& failure) {
  const ErrnoKeeper keepErrno;
  BindingGuard guard(bindingLock);
  LazyLibrary* library = FindByName(name);
  if (!library) return LoadResult::Loaded;
  if (!library->handle && !TryOpen(*library, failure)) return LoadResult::LibraryMissing;
  for (const LazyFunction* entry = library->functions; entry != library->functionsEnd; ++entry) {
    void* address = dlsym(library->handle, entry->name);
    if (!address) {
      failure = MissingFunctionText(*library, entry->name);
      return LoadResult::FunctionMissing;
    }
    __atomic_store_n(entry->slot, address, __ATOMIC_RELEASE);
  }
  return LoadResult::Loaded;
}

bool IsLazy(const char* name) { return FindByName(name) != nullptr; }

bool IsLoaded(const char* name) {
  BindingGuard guard(bindingLock);
  LazyLibrary* library = FindByName(name);
  return !library || library->handle;
}

}  // namespace LazyBinding
