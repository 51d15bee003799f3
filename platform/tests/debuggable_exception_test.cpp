#include "platform/exceptions/debuggable_exception.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <typeinfo>

#include "platform/exceptions/class_name.h"
#include "platform/threads/reentrant_mutex.h"
#include "platform/version_resource.h"

namespace {
struct AnonymousFailure : DebuggableException {};
}  // namespace

template <typename T>
struct WrappedFailure : DebuggableException {};

namespace {

const char* LocalClassName() {
  struct CannotAddValue : DebuggableException {};
  static CannotAddValue local;
  return local.what();
}

// A class's text is its name as declared: no length digits, no enclosing namespace, class or
// function, the template arguments kept as written.
TEST(DebuggableException, TextIsDeclaredClassName) {
  struct Case {
    std::string text;
    std::string name;
  };
  const Case cases[] = {
      {DataOverflow().what(), "DataOverflow"},
      {ResourceError().what(), "ResourceError"},
      {StackFull().what(), "StackFull"},
      {UnixPlatform::MutexError(0).what(), "MutexError"},
      {WrappedFailure<DataOverflow>().what(), "WrappedFailure<DataOverflow>"},
      {AnonymousFailure().what(), "AnonymousFailure"},
      {LocalClassName(), "CannotAddValue"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, c.name);
}

TEST(DebuggableException, ClassNameOfAnyType) {
  EXPECT_STREQ(ClassNameOf(typeid(std::runtime_error)), "runtime_error");
  EXPECT_STREQ(ClassNameOf(typeid(WrappedFailure<UnixPlatform::MutexError>)), "WrappedFailure<UnixPlatform::MutexError>");
  // One text per class, kept for the program's life.
  EXPECT_EQ(ClassNameOf(typeid(DataOverflow)), ClassNameOf(typeid(DataOverflow)));
  EXPECT_EQ(ClassNameOf(typeid(DataOverflow)), DataOverflow().what());
}

TEST(DebuggableException, UnqualifiedNameTakesTheLastComponent) {
  struct Case {
    const char* decoded;
    const char* name;
  };
  const Case cases[] = {
      {"FileIOError", "FileIOError"},
      {"UnixPlatform::MultiByteToWideConvertError", "MultiByteToWideConvertError"},
      {"(anonymous namespace)::SocketAddrInUse", "SocketAddrInUse"},
      {"A::B<C::D, E::F>", "B<C::D, E::F>"},
      {"JSONValue::AddValue(SharingPtr<JSONValue>)::CannotAddJSONValue", "CannotAddJSONValue"},
      {"f()::{lambda()#1}::Failure", "Failure"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(UnqualifiedName(c.decoded), c.name) << c.decoded;
}

TEST(DebuggableException, GetMessageMatchesWhatWithoutTerminator) {
  DataOverflow failure;
  UText message = failure.GetMessage();
  EXPECT_EQ(message.ToStdString(), "DataOverflow");
  EXPECT_EQ(message.begin, failure.what());
  const DebuggableException& base = failure;
  EXPECT_STREQ(base.what(), "DataOverflow");  // the dynamic class, seen through the base
}

TEST(DebuggableException, CaughtByBaseKeepsClass) {
  try {
    throw ResourceError();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "ResourceError");
  }
}

TEST(VersionResource, UnknownNameRaisesResourceError) {
  EXPECT_THROW(GetVersionResource("NoSuchVersionEntry"), ResourceError);
}

TEST(VersionResource, ProductEntries) {
  RegisterProductVersionResources({"EvalQ", " EvalQ Application"});
  EXPECT_EQ(GetVersionResource("Version").ToStdString(), "11.0.5.203");
  EXPECT_EQ(GetVersionResource("ProductVersion").ToStdString(), "11.0.5.203");
  EXPECT_EQ(GetVersionResource("ModuleName").ToStdString(), "HostApplication");
  EXPECT_EQ(GetVersionResource("FileDescription").ToStdString(), "Vantor EvalQ Application");
  EXPECT_EQ(GetVersionResource("Comments").ToStdString(), "");
  EXPECT_THROW(GetVersionResource("productversion"), ResourceError);  // names are exact
}

// The probe library's only file registers an entry from a static initialiser and is
// referenced by nothing: it is seen only because project libraries are linked whole.
TEST(StaticRegistration, UnreferencedLibraryFileIsLinked) {
  EXPECT_EQ(GetVersionResource("LinkageProbe").ToStdString(), "registered");
}

}  // namespace
