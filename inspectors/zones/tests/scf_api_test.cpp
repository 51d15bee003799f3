#include "inspectors/zones/scf_api.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "data/tests/scratch_folder.h"
#include "inspectors/zones/sol_scf.h"

namespace {

std::string MessageOf(const InspectorDefinedError& error) { return error.GetErrorText().ToStdString(); }

// Each test leaves the binding pointing at the stand-in again.
struct SCF_APITest : ::testing::Test {
  ~SCF_APITest() override { SCF_API::SetLibraryPathForTesting(TVK_SCF_STANDIN); }
};

TEST_F(SCF_APITest, LoadsTheLibraryBesideTheRunningProgram) {
  SCF_API::SetLibraryPathForTesting(std::nullopt);
  const std::string beside = (std::filesystem::canonical("/proc/self/exe").parent_path() / "libscf.so").string();
  EXPECT_EQ(SCF_API::LibraryPath(), beside);
  Dl_info info{};
  ASSERT_NE(dladdr(SCF_API::Instance().SymbolAt(SCF_API::kHandleCreate), &info), 0);
  EXPECT_EQ(std::filesystem::canonical(info.dli_fname).string(), beside);
}

TEST_F(SCF_APITest, LoadsTheStandInWithEveryFunctionInTablePosition) {
  SCF_API::SetLibraryPathForTesting(TVK_SCF_STANDIN);
  const SCF_API& api = SCF_API::Instance();
  EXPECT_TRUE(api.IsLoaded());
  for (std::int32_t position = 0; position < kScfFunctionCount; ++position) EXPECT_TRUE(api.HasSymbol(position));
  EXPECT_THROW(api.HasSymbol(kScfFunctionCount), UNIXDynamicLib::Invalid);
  EXPECT_STREQ(SCF_API::SymbolName(SCF_API::kIterNextValue), "scf_iter_next_value");
  EXPECT_STREQ(SCF_API::SymbolName(SCF_API::kStrError), "scf_strerror");
  EXPECT_EQ(SCF_API::kMyName, 89);
  // The address at a position is the function of that name.
  EXPECT_EQ(api.SymbolAt(SCF_API::kLimit), dlsym(RTLD_DEFAULT, "scf_limit"));
}

// Without the library every use fails with the binding's message and looks for it again, so
// a library that appears later is found without a restart.
TEST_F(SCF_APITest, MissingLibraryIsLookedForAgainAtEveryUse) {
  ScratchFolder folder;
  const std::string path = folder.Path() + "/libscf.so";
  SCF_API::SetLibraryPathForTesting(path);
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      SCF_API::Instance();
      FAIL() << "loaded a library that does not exist";
    } catch (const SCF_APIOpenError& error) {
      EXPECT_EQ(MessageOf(error), "Can not open Solaris SCF library");
    }
    EXPECT_THROW(SolSCF::Scope::Create(true), SCF_APIOpenError);
  }
  std::filesystem::copy_file(TVK_SCF_STANDIN, path);
  EXPECT_TRUE(SCF_API::Instance().IsLoaded());
}

TEST_F(SCF_APITest, LibraryWithoutAResolvedOnlyFunctionDoesNotLoad) {
  SCF_API::SetLibraryPathForTesting(TVK_SCF_STANDIN_WITHOUT_MYNAME);
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      SCF_API::Instance();
      FAIL() << "loaded a library without scf_myname";
    } catch (const SCF_APISymError& error) {
      EXPECT_EQ(MessageOf(error), "Symbol(s) missing from Solaris SCF library");
    }
  }
}

}  // namespace
