/*
 * Checks the text that exceptions without a message of their own report, which is the class name
 * in the encoded form of the C++ ABI, and the lookup of version entries by name. The exception
 * tests compare exact encodings and decode them again with c++filt as a cross-check. The version
 * tests register product entries first, since some of the expected texts contain them.
 */
#include "platform/exceptions/debuggable_exception.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/threads/reentrant_mutex.h"
#include "platform/version_resource.h"

namespace {
struct AnonymousFailure : DebuggableException {};
}  // namespace

template <typename T>
struct WrappedFailure : DebuggableException {};

namespace {

// Runs c++filt in type mode, which decodes bare type encodings. The quotes keep the shell from
// interpreting the text, and the trailing newline is dropped so that the result compares equal to
// a plain name. If the pipe cannot be opened the answer is empty, which matches no expected name.
std::string Demangle(const std::string& encoded) {
  std::string command = "c++filt -t '" + encoded + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return "";
  std::array<char, 512> buffer{};
  std::string out;
  while (fgets(buffer.data(), buffer.size(), pipe.get())) out += buffer.data();
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

const char* LocalClassName() {
  struct CannotAddValue : DebuggableException {};
  // Static, so that the object still exists when the caller reads the returned text.
  static CannotAddValue local;
  return local.what();
}

TEST(DebuggableException, TextIsEncodedClassName) {
  struct Case {
    std::string text;
    std::string plain;
  };
  const Case cases[] = {
      {DataOverflow().what(), "DataOverflow"},
      {ResourceError().what(), "ResourceError"},
      {StackFull().what(), "StackFull"},
      {UnixPlatform::MutexError(0).what(), "UnixPlatform::MutexError"},
      {WrappedFailure<DataOverflow>().what(), "WrappedFailure<DataOverflow>"},
      {AnonymousFailure().what(), "(anonymous namespace)::AnonymousFailure"},
  };
  // In the encoding each name follows its length: DataOverflow has 12 letters.
  EXPECT_EQ(cases[0].text, "12DataOverflow");
  EXPECT_EQ(cases[1].text, "13ResourceError");
  // N and E enclose a nested name: 12 letters for the namespace, then 10 for the class.
  EXPECT_EQ(cases[3].text, "N12UnixPlatform10MutexErrorE");
  EXPECT_EQ(cases[4].text, "14WrappedFailureI12DataOverflowE");
  // The unnamed namespace is encoded as _GLOBAL__N_1, which is 12 characters long; 16 is the
  // length of AnonymousFailure.
  EXPECT_EQ(cases[5].text, "N12_GLOBAL__N_116AnonymousFailureE");
  for (const Case& c : cases) EXPECT_EQ(Demangle(c.text), c.plain) << c.text;
}

// The GNU library can mark a type name with a leading star when the type is to be compared by
// address. The mark is not part of the encoding, whose first letter for a class local to a
// function is Z.
TEST(DebuggableException, FunctionLocalClassLosesLeadingStar) {
  std::string name = LocalClassName();
  ASSERT_FALSE(name.empty());
  EXPECT_NE(name.front(), '*');
  EXPECT_EQ(name.front(), 'Z');
  EXPECT_NE(name.find("14CannotAddValue"), std::string::npos);
}

TEST(DebuggableException, GetMessageMatchesWhatWithoutTerminator) {
  DataOverflow failure;
  UText message = failure.GetMessage();
  EXPECT_EQ(message.ToStdString(), "12DataOverflow");
  // Equal pointers show that the message is a range over the text of what(), not a copy.
  EXPECT_EQ(message.begin, failure.what());
  const DebuggableException& base = failure;
  EXPECT_STREQ(base.what(), "12DataOverflow");  // the dynamic class, seen through the base
}

TEST(DebuggableException, CaughtByBaseKeepsClass) {
  try {
    throw ResourceError();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "13ResourceError");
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
  // An entry may be empty: it returns empty text, unlike an unknown name, which throws.
  EXPECT_EQ(GetVersionResource("Comments").ToStdString(), "");
  EXPECT_THROW(GetVersionResource("productversion"), ResourceError);  // names are exact
}

// The probe library's only file registers an entry from a static initialiser and is
// referenced by nothing: it is seen only because project libraries are linked whole.
TEST(StaticRegistration, UnreferencedLibraryFileIsLinked) {
  EXPECT_EQ(GetVersionResource("LinkageProbe").ToStdString(), "registered");
}

}  // namespace
