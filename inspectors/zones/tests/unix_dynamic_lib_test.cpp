#include "inspectors/zones/unix_dynamic_lib.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace {

const char kUuidLibrary[] = "/usr/lib/x86_64-linux-gnu/libuuid.so.1";

// A binding whose candidates and symbols each test chooses; it counts how often the loader
// asked for them, which is how often it opened and resolved.
class TestBinding : public UNIXDynamicLib {
 public:
  TestBinding(std::vector<std::string> paths, std::vector<SymbolSpec> symbols)
      : paths_(std::move(paths)), symbols_(std::move(symbols)) {}
  int pathRequests = 0;
  int symbolRequests = 0;

 protected:
  int OpenFlags() const override { return RTLD_LAZY; }
  void AddLibraryPaths(std::vector<std::string>& paths) const override {
    ++const_cast<TestBinding*>(this)->pathRequests;
    paths.insert(paths.end(), paths_.begin(), paths_.end());
  }
  void AddSymbols() override {
    ++symbolRequests;
    for (const auto& spec : symbols_) AddSymbol(spec.name.c_str(), spec.optional);
  }

 private:
  std::vector<std::string> paths_;
  std::vector<SymbolSpec> symbols_;
};

bool UuidLibraryIsOpen() {
  void* handle = dlopen(kUuidLibrary, RTLD_LAZY | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

using ParseFunction = int (*)(const char*, unsigned char*);
using UnparseFunction = void (*)(const unsigned char*, char*);

TEST(UNIXDynamicLib, OpensTheFirstCandidateThatExistsAndCallsItsFunctions) {
  TestBinding binding({"/nonexistent/libuuid.so.1", kUuidLibrary}, {{"uuid_parse", 0}, {"uuid_unparse", 0}});
  binding.Load();
  EXPECT_TRUE(binding.IsLoaded());
  EXPECT_EQ(binding.LastErrorKind(), LibraryErrorKind::None);
  EXPECT_EQ(binding.LastErrorText(), "");

  const char text[] = "0123abcd-4567-89ef-0123-456789abcdef";
  unsigned char bytes[16];
  char back[37];
  ASSERT_EQ(reinterpret_cast<ParseFunction>(binding.SymbolAt(0))(text, bytes), 0);
  reinterpret_cast<UnparseFunction>(binding.SymbolAt(1))(bytes, back);
  EXPECT_STREQ(back, text);

  binding.Load();  // loaded: neither opens nor resolves again
  EXPECT_EQ(binding.pathRequests, 1);
  EXPECT_EQ(binding.symbolRequests, 1);
}

TEST(UNIXDynamicLib, NoCandidateOpensAndEveryLoadTriesAgain) {
  TestBinding binding({"/nonexistent/a.so", "/nonexistent/b.so"}, {{"uuid_parse", 0}});
  EXPECT_THROW(binding.Load(), UNIXDynamicLib::OpenError);
  EXPECT_FALSE(binding.IsLoaded());
  EXPECT_EQ(binding.LastErrorKind(), LibraryErrorKind::Open);
  EXPECT_NE(binding.LastErrorText().find("/nonexistent/b.so"), std::string::npos) << binding.LastErrorText();
  EXPECT_THROW(binding.Load(), UNIXDynamicLib::OpenError);
  EXPECT_EQ(binding.pathRequests, 2);
  EXPECT_EQ(binding.symbolRequests, 0);
  EXPECT_THROW(binding.SymbolAt(0), UNIXDynamicLib::Uninitialized);
}

TEST(UNIXDynamicLib, AMissingRequiredSymbolClosesTheLibraryAgain) {
  const bool openBefore = UuidLibraryIsOpen();
  TestBinding binding({kUuidLibrary}, {{"uuid_parse", 0}, {"uuid_no_such_function", 0}, {"uuid_unparse", 0}});
  try {
    binding.Load();
    FAIL() << "loaded without a required symbol";
  } catch (const UNIXDynamicLib::SymError& failure) {
    EXPECT_EQ(failure.name, "uuid_no_such_function");
  }
  EXPECT_EQ(binding.LastErrorKind(), LibraryErrorKind::Symbol);
  EXPECT_NE(binding.LastErrorText().find("uuid_no_such_function"), std::string::npos);
  EXPECT_FALSE(binding.IsLoaded());
  if (!openBefore) {
    EXPECT_FALSE(UuidLibraryIsOpen());
  }
  EXPECT_THROW(binding.SymbolAt(0), UNIXDynamicLib::Uninitialized);
  EXPECT_THROW(binding.HasSymbol(0), UNIXDynamicLib::Uninitialized);
}

TEST(UNIXDynamicLib, OptionalSymbolsAndIndexes) {
  TestBinding binding({kUuidLibrary}, {{"uuid_parse", 0}, {"uuid_no_such_function", 1}, {"uuid_unparse", 0}});
  binding.Load();
  EXPECT_TRUE(binding.HasSymbol(0));
  EXPECT_FALSE(binding.HasSymbol(1));
  EXPECT_THROW(binding.SymbolAt(1), UNIXDynamicLib::SymNotFound);
  void* library = dlopen(kUuidLibrary, RTLD_LAZY);
  EXPECT_EQ(binding.SymbolAt(2), dlsym(library, "uuid_unparse"));
  dlclose(library);
  for (std::int32_t index : {-1, 3, INT32_MIN}) {
    EXPECT_THROW(binding.SymbolAt(index), UNIXDynamicLib::Invalid) << index;
    EXPECT_THROW(binding.HasSymbol(index), UNIXDynamicLib::Invalid) << index;
  }
  // The failures are one family of their own, apart from the standard exceptions.
  EXPECT_THROW(binding.SymbolAt(1), UNIXDynamicLib::Error);
  static_assert(!std::is_base_of_v<std::exception, UNIXDynamicLib::Error>);
}

TEST(UNIXDynamicLib, WithoutCandidatesOpensTheRunningProgram) {
  // The C library the program started with, and a function the program exports itself.
  TestBinding binding({}, {{"strlen", 0}, {"zone_getattr", 0}});
  binding.Load();
  void* self = dlopen(nullptr, RTLD_LAZY);
  EXPECT_EQ(binding.SymbolAt(0), dlsym(self, "strlen"));
  EXPECT_NE(binding.SymbolAt(1), nullptr);
  dlclose(self);
}

TEST(UNIXDynamicLib, CloseReturnsToClosedAndALaterLoadOpensAgain) {
  TestBinding binding({kUuidLibrary}, {{"uuid_parse", 0}});
  binding.Close(UNIXDynamicLib::kRaiseCloseError);  // closed already: nothing happens
  binding.Load();
  binding.Close(UNIXDynamicLib::kRaiseCloseError);
  EXPECT_FALSE(binding.IsLoaded());
  EXPECT_EQ(binding.LastErrorKind(), LibraryErrorKind::None);
  EXPECT_THROW(binding.SymbolAt(0), UNIXDynamicLib::Uninitialized);
  binding.Load();
  EXPECT_TRUE(binding.HasSymbol(0));
  EXPECT_EQ(binding.pathRequests, 2);
}

}  // namespace
