// The query tools' evaluation context: the facets that it fills for the inspectors.
#include "query/eval_context.h"

#include <gtest/gtest.h>

#include <filesystem>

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

// The name service's official name for the computer, as Python's resolver gives it.
TEST(EvalContext, NetworkFacetGivesTheResolvedHostName) {
  ASSERT_TRUE(TestPeer::Available("python3"));
  int status = 0;
  const std::string expected = TestPeer::TrimTrailingNewlines(TestPeer::Run(
      "python3 -c 'import socket; print(socket.getaddrinfo(socket.gethostname(), None, "
      "flags=socket.AI_CANONNAME)[0][3])' 2>/dev/null",
      &status));
  EvalContext context;
  ASSERT_NE(context.resolvedHostName, nullptr);
  std::string name;
  const bool resolved = context.resolvedHostName(name);
  EXPECT_EQ(resolved, status == 0 && !expected.empty());
  if (resolved) EXPECT_EQ(name, expected);
}

}  // namespace
