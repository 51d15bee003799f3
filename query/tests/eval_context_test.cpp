// The query tools' evaluation context: the storage and network facets that it fills for the
// inspectors.
#include "query/eval_context.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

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
