// The query tools' evaluation context: the storage and network facets that it fills for the
// inspectors, and the cryptography and FIPS facets it carries.
#include "query/eval_context.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "crypto/crypto_module.h"
#include "data/system/tests/scratch_tree.h"
#include "relevance/types/tests/evaluation_support.h"
#include "testsupport/peer.h"

namespace {

TEST(EvalContext, DownloadStorageFolderIsInTheGlobalFolder) {
  ScratchTree storage;
  StorageLocations::SetStorageLocation(FileLocation(storage.Path()));
  const std::string global = StorageLocations::NamedFolder().Text();
  ASSERT_EQ(global, storage.At("__TVKData/__Global"));
  std::filesystem::create_directories(global + "/__Download/site");
  storage.Write("__TVKData/__Global/__Download/site/part", "12345");

  EvalContext context;
  CompiledGuardPtr guard(CompiledGuard::Create(&context));
  EXPECT_EQ(Evaluate(*guard, "pathname of download storage folder"), "string: " + global + "/__Download");
  EXPECT_EQ(Evaluate(*guard, "total size of download storage folder"), "integer: 5");
  EXPECT_EQ(Evaluate(*guard, "pathname of parent folder of download storage folder"), "string: " + global);
}

TEST(EvalContext, HashesDrawsAndShowsTheCryptographicModule) {
  SetFipsMode(false, nullptr);
  EvalContext context;
  CompiledGuardPtr guard(CompiledGuard::Create(&context));
  EXPECT_EQ(Evaluate(*guard, "sha1 of \"\""), "string: da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(Evaluate(*guard, "random integer of 0"), "integer: 0");
  EXPECT_EQ(Evaluate(*guard, "fips mode of cryptography"), "boolean: False");
  EXPECT_EQ(Evaluate(*guard, "version of cryptography"), "string: " + GetOpenSSLVersionText());
}

// The official name of the host, as getent finds it through the same name service.
TEST(EvalContext, DnsNameIsTheResolvedHostName) {
  const std::string host = TestPeer::Run("hostname");
  const std::string entry = TestPeer::Run("getent hosts \"$(hostname)\" | head -1");
  std::istringstream fields(entry);
  std::string address, official;
  fields >> address >> official;
  EvalContext context;
  CompiledGuardPtr guard(CompiledGuard::Create(&context));
  if (official.empty()) {
    EXPECT_EQ(Evaluate(*guard, "dns name"), "Error: ArgumentDoesNotExist") << host;
  } else {
    EXPECT_EQ(Evaluate(*guard, "dns name"), "string: " + official);
  }
  char* name = nullptr;
  EXPECT_FALSE(ResolvedHostName(nullptr, InspectorAllocate));
  EXPECT_FALSE(ResolvedHostName(&name, nullptr));
}

}  // namespace
