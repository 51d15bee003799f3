#include "agent/registration/listener_configuration.h"

#include <cstring>
#include <string>

#include "agent/core/client_state.h"
#include "agent/core/control_manager.h"
#include "agent/core/relay_selection_triggers.h"
#include "agent/registration/tests/registration_test_support.h"
#include "settings/client_option_table.h"
#include "uichannel/messages/ui_data.h"
#include "uichannel/messages/ui_message_queue.h"

using namespace RegistrationTests;

namespace {

std::string Password(const ListenerConfigRecord& record) {
  return std::string(record.subnetPassword.data(), record.subnetPassword.size());
}

ListenerInputs Forwarding(const std::string& password) {
  ListenerInputs inputs;
  inputs.wakeOnLanForwarding = true;
  inputs.wakeOnLanDebugLogging = true;
  inputs.debugLevelAbove9 = true;
  inputs.packetsPerSecond = 25;
  inputs.subnetPassword = password;
  inputs.listenPort = 52311;
  inputs.adapterInfo = "00-11-22-33-44-55_10.1.2.0/24_10.1.2.33_1";
  inputs.ipCommunicationsMode = 3;
  return inputs;
}

TEST(ListenConfig, TheRecordForEachListenerMode) {
  struct Case {
    const char* name;
    ListenerInputs inputs;
    std::string line;
    std::uint8_t listen, forward, debug;
    std::uint32_t rate;
    std::string password;
  } cases[] = {
      {"password cut", Forwarding("secret-password"),
       "Configuring listener as wake-on-lan forwarder(AdapterInfo=00-11-22-33-44-55_10.1.2.0/24_10.1.2.33_1).", 1,
       1, 1, 25, "secret-p"},
      {"password padded", Forwarding("abc"),
       "Configuring listener as wake-on-lan forwarder(AdapterInfo=00-11-22-33-44-55_10.1.2.0/24_10.1.2.33_1).", 1,
       1, 1, 25, std::string("abc\0\0\0\0\0", 8)},
      {"disabled", [] { ListenerInputs i = Forwarding("secret-password"); i.listenEnabled = false; return i; }(),
       "Configuring listener disabled", 0, 0, 0, 0, std::string(8, '\0')},
      {"no forwarding", [] { ListenerInputs i = Forwarding("pw"); i.wakeOnLanForwarding = false; return i; }(),
       "Configuring listener without wake-on-lan", 1, 0, 0, 0, std::string(8, '\0')},
      {"debug level low", [] { ListenerInputs i = Forwarding("pw"); i.debugLevelAbove9 = false; return i; }(),
       "Configuring listener as wake-on-lan forwarder(AdapterInfo=00-11-22-33-44-55_10.1.2.0/24_10.1.2.33_1).", 1,
       1, 0, 25, std::string("pw\0\0\0\0\0\0", 8)},
      {"bad adapter info", [] { ListenerInputs i = Forwarding("pw"); i.adapterInfo = "junk"; return i; }(),
       "Configuring listener failed to initialize as wake-on-lan forwarder(AdapterInfo=junk).", 1, 0, 0, 0,
       std::string(8, '\0')},
  };
  for (const Case& c : cases) {
    std::string line;
    const std::unique_ptr<ListenerConfigRecord> record = BuildListenConfig(c.inputs, line);
    EXPECT_EQ(line, c.line) << c.name;
    EXPECT_EQ(record->kind, 20u);
    EXPECT_EQ(record->listenEnabled, c.listen) << c.name;
    EXPECT_EQ(record->listenPort, 52311) << c.name;
    EXPECT_EQ(record->wakeOnLanForwarding, c.forward) << c.name;
    EXPECT_EQ(record->wakeOnLanDebugLogging, c.debug) << c.name;
    EXPECT_EQ(record->packetsPerSecond, c.rate) << c.name;
    EXPECT_EQ(record->ipCommunicationsMode, 3u) << c.name;
    EXPECT_EQ(Password(*record), c.password) << c.name;
    const ListenerConfigRecord::AddressRecord unset = ListenerConfigRecord::MakeAddressRecord(IPAddress::V4(0, 0, 0, 0));
    if (c.forward) {
      EXPECT_EQ(record->adapterAddresses[0], ListenerConfigRecord::MakeAddressRecord(IPAddress::V4(10, 1, 2, 33)));
      EXPECT_EQ(record->adapterAddresses[1], ListenerConfigRecord::MakeAddressRecord(IPAddress::V4(10, 1, 2, 0)));
      EXPECT_EQ(record->adapterAddresses[2], ListenerConfigRecord::MakeAddressRecord(IPAddress::V4(255, 255, 255, 0)));
    } else {
      for (const auto& address : record->adapterAddresses) EXPECT_EQ(address, unset) << c.name;
    }
  }
}

TEST(ListenConfig, AddressRecordLayout) {
  const ListenerConfigRecord::AddressRecord v4 = ListenerConfigRecord::MakeAddressRecord(IPAddress::V4(10, 1, 2, 33));
  std::uint16_t family = 0;
  std::memcpy(&family, v4.data(), 2);
  EXPECT_EQ(family, 1);
  const std::uint8_t expected[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 1, 2, 33};
  EXPECT_EQ(std::memcmp(v4.data() + 2, expected, 16), 0);
  for (std::size_t i = 18; i < v4.size(); ++i) EXPECT_EQ(v4[i], 0) << i;
  const std::uint8_t bytes[16] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x12, 0x34};
  const ListenerConfigRecord::AddressRecord v6 = ListenerConfigRecord::MakeAddressRecord(IPAddress::V6(bytes));
  std::memcpy(&family, v6.data(), 2);
  EXPECT_EQ(family, 2);
  EXPECT_EQ(std::memcmp(v6.data() + 2, bytes, 16), 0);
}

bool ombrelServed = false;

class ConfigureListenerTest : public CoreTests::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    TheListenerHooks().ombrelServedByListener = [](bool served) { ombrelServed = served; };
    // What the registration answer named as the wake-on-LAN adapter.
    ClientSettings::SetListenPort(52311, UText("00-11-22-33-44-55_10.1.2.0/24_10.1.2.33_1"));
  }
  void TearDown() override {
    TheListenerHooks() = ListenerHooks();
    UIDataHolder left;
    while (TheAgentToUIQueue().Pop(left)) {
    }
  }
  // The message the UI session thread is to take next.
  static std::unique_ptr<UIListenConfigData> Posted() {
    UIDataHolder message;
    if (!TheAgentToUIQueue().Pop(message) || message->kind != static_cast<std::int32_t>(UIKind::ListenConfig)) return nullptr;
    return std::unique_ptr<UIListenConfigData>(static_cast<UIListenConfigData*>(message.release()));
  }
};

TEST_F(ConfigureListenerTest, ReadsTheSettingsAndPostsOneRecordToTheSessionThread) {
  CoreTests::UseClientSettings({{"_TVKClient_Comm_WakeOnLanForwardingEnable", "1"},
                                {"_TVKClient_Comm_WakeOnLanForwardingPacketsPerSecond", "40"},
                                {"_TVKClient_Comm_WakeOnLanForwardingSubnetPassword", "0123456789"}});
  InstallRegistrationHooks();
  ASSERT_NE(TheControlHooks().configureListener, nullptr);
  TheControlHooks().configureListener();
  const std::unique_ptr<UIListenConfigData> posted = Posted();
  ASSERT_NE(posted, nullptr);
  EXPECT_TRUE(posted->enabled);
  EXPECT_EQ(posted->port, 52311);
  EXPECT_EQ(posted->listenerValue, 0u);
  // The block the listener applies carries the adapter, the rate and the password cut to 8.
  const WakeOnLanConfig config = WakeOnLanBlock::Decode(posted->listenerConfig);
  EXPECT_TRUE(config.forwardingEnabled);
  EXPECT_FALSE(config.debugLogging);
  EXPECT_EQ(config.ownAddress, IPAddress::V4(10, 1, 2, 33));
  EXPECT_EQ(config.subnetAddress, IPAddress::V4(10, 1, 2, 0));
  EXPECT_EQ(config.subnetMask, IPAddress::V4(255, 255, 255, 0));
  EXPECT_EQ(config.packetsPerSecond, 40u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(config.password.data()), 8), "01234567");
  EXPECT_EQ(ombrelServed, true);
  EXPECT_FALSE(ControlManager::Instance().IsCommandPending());
  EXPECT_EQ(Posted(), nullptr);

  CoreTests::UseClientSettings({{"_TVKClient_Comm_ListenEnable", "0"}});
  ConfigureListener();
  const std::unique_ptr<UIListenConfigData> disabled = Posted();
  ASSERT_NE(disabled, nullptr);
  EXPECT_FALSE(disabled->enabled);
  EXPECT_FALSE(WakeOnLanBlock::Decode(disabled->listenerConfig).forwardingEnabled);
  EXPECT_EQ(ombrelServed, false);
}

TEST_F(ConfigureListenerTest, TheConnectedOptionFollowsTheAgent) {
  ConnectionState::SetConnected(false);
  EXPECT_FALSE(GetBoolClientOption(0));
  EXPECT_FALSE(ConnectionState::Refresh());
  ConnectionState::SetConnected(true);
  EXPECT_TRUE(GetBoolClientOption(0));
  EXPECT_TRUE(ConnectionState::Refresh());
}

TEST_F(ConfigureListenerTest, ConnectionEventWithTriggersOffOnlyLogs) {
  static int marks = 0;
  TheListenerHooks().markConnectionEvent = [] { ++marks; };
  HttpConnectionSettings settings;
  OnNetworkConnectionEvent(settings);
  EXPECT_EQ(marks, 0);
}

TEST_F(ConfigureListenerTest, ConnectionEventWithTriggersOnMarksAndPolls) {
  static std::string order;
  order.clear();
  TheListenerHooks().markConnectionEvent = [] { order += "selector "; };
  TheListenerHooks().flagSitesForGathering = [] { order += "sites "; };
  TheListenerHooks().setActionPending = [] { order += "pending "; };
  TheListenerHooks().flagActionEntriesForRetry = [] { order += "actions"; };
  CoreTests::UseClientSettings({{"_TVKClient_Comm_EnableConnectionTriggers", "1"}});
  RelaySelectionTriggers::Instance().SetUnregistered(true);
  CoreTests::NewLogEntries log;
  log.Take();
  HttpConnectionSettings settings;
  OnNetworkConnectionEvent(settings);
  RelaySelectionTriggers::Instance().SetUnregistered(false);
  EXPECT_EQ(order, "selector sites pending actions");
  EXPECT_EQ(RelaySelectionTriggers::Instance().RegistrationReason(), 5);
  EXPECT_TRUE(Contains(log.Take(), "PollForCommands: Requesting commands"));
}

}  // namespace
