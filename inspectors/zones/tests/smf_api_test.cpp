// The service management calls through their binding, answered by the stand-in library from a
// fixture repository read at each call: instance states, disabling, the library's refusals,
// and a library that lacks the calls or is missing.
#include "inspectors/zones/smf_api.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "data/tests/scratch_folder.h"
#include "inspectors/zones/scf_api.h"
#include "inspectors/zones/scf_standin_control.h"

namespace {

std::string Repository(const std::string& state) {
  return "{\"services\": [{\"name\": \"TVKClient\", \"instances\": [{\"name\": \"default\", \"property_groups\": ["
         "{\"name\": \"general\", \"properties\": [{\"name\": \"state\", \"type\": \"astring\", \"values\": [\"x\"]}]},"
         "{\"name\": \"restarter\", \"type\": \"framework\", \"properties\": [{\"name\": \"state\", \"type\": "
         "\"astring\", \"values\": [\"" + state + "\"]}]}]},"
         "{\"name\": \"stateless\"}]}]}";
}

struct SMF_APITest : ::testing::Test {
  SMF_APITest() {
    SCF_API::SetLibraryPathForTesting(TVK_SCF_STANDIN);
    SMF_API::CloseForTesting();
    ::setenv("TVK_ROOT", root.Path().c_str(), 1);
    std::filesystem::create_directories(root.Path() + "/etc/svc");
    scf_standin_reset();
  }
  ~SMF_APITest() override {
    scf_standin_reset();
    SCF_API::SetLibraryPathForTesting(TVK_SCF_STANDIN);
    SMF_API::CloseForTesting();
    ::unsetenv("TVK_ROOT");
  }
  void WriteRepository(const std::string& json) const { root.Write("etc/svc/repository.json", json); }

  ScratchFolder root;
};

TEST_F(SMF_APITest, StatesComeFromTheRestarterGroupAsTheFixtureStandsNow) {
  EXPECT_EQ(SMF_API::InstanceState("svc:/TVKClient:default"), std::nullopt) << "no repository file";
  WriteRepository(Repository("online"));
  EXPECT_EQ(SMF_API::InstanceState("svc:/TVKClient:default"), "online");
  WriteRepository(Repository("disabled"));
  EXPECT_EQ(SMF_API::InstanceState("svc:/TVKClient:default"), "disabled");
  for (const char* none : {"svc:/TVKClient:stateless", "svc:/TVKClient:other", "svc:/TVKClient", "TVKClient"})
    EXPECT_EQ(SMF_API::InstanceState(none), std::nullopt) << none;
  WriteRepository("{\"services\": [");
  EXPECT_EQ(SMF_API::InstanceState("svc:/TVKClient:default"), std::nullopt) << "malformed repository";
}

TEST_F(SMF_APITest, DisablingIsAcceptedForAKnownInstanceOnly) {
  WriteRepository(Repository("online"));
  EXPECT_TRUE(SMF_API::DisableInstance("svc:/TVKClient:default"));
  EXPECT_FALSE(SMF_API::DisableInstance("svc:/TVKClient:other"));
  EXPECT_EQ(scf_standin_calls("smf_disable_instance"), 2);
  // No restarter in the stand-in: the state stays what the fixture says.
  EXPECT_EQ(SMF_API::InstanceState("svc:/TVKClient:default"), "online");
  scf_standin_fail("smf_disable_instance", ScfCode::kConnectionBroken, 1);
  scf_standin_fail("smf_get_state", ScfCode::kConnectionBroken, 1);
  EXPECT_FALSE(SMF_API::DisableInstance("svc:/TVKClient:default"));
  EXPECT_EQ(SMF_API::InstanceState("svc:/TVKClient:default"), std::nullopt);
  EXPECT_EQ(SMF_API::InstanceState("svc:/TVKClient:default"), "online");
}

TEST_F(SMF_APITest, ALibraryWithoutTheCallsOrNoLibraryGivesNoStateAndNoDisable) {
  WriteRepository(Repository("online"));
  const std::string missing = root.Path() + "/libscf.so";
  for (const std::string& library : {missing, std::string(TVK_SCF_STANDIN_WITHOUT_SMF)}) {
    SCOPED_TRACE(library);
    SCF_API::SetLibraryPathForTesting(library);
    SMF_API::CloseForTesting();
    EXPECT_EQ(SMF_API::InstanceState("svc:/TVKClient:default"), std::nullopt);
    EXPECT_FALSE(SMF_API::DisableInstance("svc:/TVKClient:default"));
  }
}

}  // namespace
