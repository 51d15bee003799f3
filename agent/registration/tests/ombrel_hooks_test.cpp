// Registration and the listener configuration reach Ombrel through the hooks InstallOmbrelHooks
// fills.
#include "agent/registration/ombrel_hooks.h"

#include <gtest/gtest.h>

#include "agent/core/control_manager.h"
#include "agent/core/tests/core_test_support.h"
#include "agent/peers/ombrel.h"
#include "agent/registration/listener_configuration.h"
#include "agent/registration/registration_hooks.h"

namespace {

class OmbrelHooksTest : public CoreTests::CoreTest {
 protected:
  void TearDown() override {
    TheListenerHooks() = ListenerHooks();
    TheRegistrationHooks().interfaceSelection = nullptr;
    TheControlHooks().ombrelDownloadCommand = nullptr;
    TheOmbrel().SetListenerEnabled(false);
  }
};

TEST_F(OmbrelHooksTest, ListenerFlagAndInterfaceSelectionReachOmbrel) {
  InstallOmbrelHooks();
  ASSERT_NE(TheListenerHooks().ombrelServedByListener, nullptr);
  ASSERT_NE(TheRegistrationHooks().interfaceSelection, nullptr);
  EXPECT_NE(TheControlHooks().ombrelDownloadCommand, nullptr);
  TheListenerHooks().ombrelServedByListener(true);
  EXPECT_TRUE(TheOmbrel().ListenerEnabled());
  TheListenerHooks().ombrelServedByListener(false);
  EXPECT_FALSE(TheOmbrel().ListenerEnabled());

  // Enabled, the loopback address selects nothing (no multicast there) and clears the choice.
  CoreTests::UseClientSettings({{"_TVKClient_Ombrel_Enabled", "1"}});
  TheOmbrel().Configure();
  TheRegistrationHooks().interfaceSelection->OnRegistrationLocalAddress("127.0.0.1");
  EXPECT_EQ(TheOmbrel().InterfaceIndex(), 0u);
  EXPECT_TRUE(TheOmbrel().InterfaceAddress().IsIPv6());
}

}  // namespace
