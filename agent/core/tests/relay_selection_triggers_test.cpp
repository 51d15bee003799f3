/*
 * Drives the relay selection and registration triggers with a hand-moved clock and a scripted set
 * of network interfaces, so that deadlines can be tested to the microsecond. A test takes triggers
 * in a settled state, with neither selection nor registration due, changes one thing (clock,
 * address, settings or stored record) and checks what is then due and for which reason. The later
 * tests cover the stored selection, the seek list and the relay preference, which also go through
 * the shared selected-relay record and the static client settings. Those values outlive a set of
 * triggers, so tests reset the ones they depend on.
 */
#include "agent/core/relay_selection_triggers.h"

#include <gtest/gtest.h>

#include "agent/core/client_state.h"
#include "agent/core/relay_urls.h"
#include "agent/core/selected_relay.h"
#include "agent/core/tests/core_test_support.h"
#include "inspectors/os/tests/fixed_interfaces.h"
#include "platform/sys/scoped_source.h"
#include "settings/settings_roots.h"
#include "testsupport/peer.h"

namespace {

using namespace CoreTests;

// Times here are in microseconds, so adding 1 to a time gives the smallest step past a limit.
constexpr std::int64_t kSecond = 1000000;
constexpr std::int64_t kMinute = 60 * kSecond;
// A whole number of seconds, which lets the stored selection time be compared after division by
// kSecond.
constexpr std::int64_t kStart = 1700000000 * kSecond;
// The triggers read this through a lambda at the time of the call, so assigning it moves the clock
// of triggers that already exist.
std::int64_t now = kStart;

class TriggersTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    now = kStart;
    // A fresh copy undoes the address changes of an earlier case; scoped refers to the machine
    // object itself, so the assignment is seen through it.
    machine = SolarisMachine();
  }

  // Triggers over this machine whose first IP list reading lies a minute and more behind,
  // whose selection was just made and whose registration just succeeded.
  std::unique_ptr<RelaySelectionTriggers> Fresh() {
    // The fixture owns the list because the triggers are given a reference to it; the vector holds
    // pointers, so a later call to Fresh can grow it without moving the earlier lists.
    LocalAddressList& list = *lists.emplace_back(std::make_unique<LocalAddressList>());
    auto triggers = std::make_unique<RelaySelectionTriggers>(list, [] { return now; });
    // 61 s is past the one-minute limit between readings, so the first CheckIPListChange of a test
    // really reads the interfaces and takes them as the base for later comparisons.
    triggers->OnIPListChanged(now - 61 * kSecond);
    // Without a recorded attempt and a successful registration, the triggers could find work due
    // at once and hide the trigger under test.
    triggers->RelaySelectBackoff().RecordAttempt(now);
    triggers->RegistrationSucceeded();
    triggers->ClearJustRegistered();
    return triggers;
  }

  // Moves hme0 to another address.
  void ChangeAddress(const char* address) { machine.interfaces[1].record.address = V4Address(address); }

  FixedInterfaceSource machine;
  // Declared after machine, so it is destroyed first and the source does not outlive its
  // registration.
  ScopedSource<InterfaceSource> scoped{machine};
  std::vector<std::unique_ptr<LocalAddressList>> lists;
};

// The idle service loop sleeps until the triggers could first answer differently: the IP
// list's next reading unless a selection is asked for, and then its hold-off.
TEST_F(TriggersTest, TheNextCheckIsTheListsNextReadingOrTheHoldOffOfAnAskedSelection) {
  // The answer is the earlier of two moments and does not go below zero. Read 45 s ago leaves 60 -
  // 45 = 15 s; read 61 s ago gives 0, not -1 s. An asked selection held off 20 s gives 20 s, but
  // one held off 2 minutes gives 1 minute, as the list's reading comes sooner.
  struct Case {
    const char* name;
    std::int64_t later;    // after the list was read
    bool asked;            // a relay selection command
    std::int64_t holdOff;  // the registration deadline set from then, 0 for none
    std::int64_t expected;
  } cases[] = {
      {"just read", 0, false, 0, kMinute},
      {"read 45 s ago", 45 * kSecond, false, 0, 15 * kSecond},
      {"read over a minute ago", 61 * kSecond, false, 0, 0},
      {"a selection asked for", 0, true, 0, 0},
      {"a selection held off 20 s", 0, true, 20 * kSecond, 20 * kSecond},
      {"held off past the list's reading", 0, true, 2 * kMinute, kMinute},
  };
  for (const Case& c : cases) {
    now = kStart;
    auto triggers = Fresh();
    // Reads the list at kStart, so that the minute to the next reading counts from there and not
    // from the older time set in Fresh.
    triggers->CheckIPListChange();
    if (c.asked) triggers->RequestRelaySelectCommand();
    // The deadline is taken from the clock as it stands, so it has to be set before the clock
    // moves on.
    if (c.holdOff) triggers->SetRegistrationDeadlineFromNow(c.holdOff);
    now += c.later;
    EXPECT_EQ(triggers->MicrosecondsToNextCheck(), c.expected) << c.name;
  }
}

// The limit is exclusive: a step back of exactly 5 minutes is tolerated and one microsecond more
// triggers. Registration and relay selection are then both due, with the same reason and without
// the delay that an address change asks for.
TEST_F(TriggersTest, AClockSetBackMoreThanFiveMinutesTriggersBoth) {
  struct Case {
    std::int64_t back;
    bool triggered;
  } cases[] = {{6 * kMinute, true}, {4 * kMinute, false}, {5 * kMinute, false}, {5 * kMinute + 1, true}};
  for (const Case& c : cases) {
    now = kStart;
    auto triggers = Fresh();
    bool select = false, delay = false;
    // Nothing is due before the clock moves, so whatever the next call reports comes from the step
    // back alone.
    ASSERT_FALSE(triggers->IsRegistrationNeeded(select, delay));
    now -= c.back;
    EXPECT_EQ(triggers->IsRegistrationNeeded(select, delay), c.triggered) << c.back;
    EXPECT_EQ(select, c.triggered);
    EXPECT_FALSE(delay);
    EXPECT_EQ(triggers->RegistrationReason(), c.triggered ? TriggerReason::kBackwardClockShift : 0);
    EXPECT_EQ(triggers->RelaySelectReason(), c.triggered ? TriggerReason::kBackwardClockShift : 0);
  }
  EXPECT_STREQ(TriggerReasonText(9), "Backward clock shift");
  // Numbers without a text of their own, below the range as well as above it, get the fallback
  // text.
  EXPECT_STREQ(TriggerReasonText(18), "No reason specified");
  EXPECT_STREQ(TriggerReasonText(-1), "No reason specified");

  // After the clock went back, the list is read again only a minute past the last reading.
  now = kStart;
  auto triggers = Fresh();
  // This call reads the list at kStart but returns the time of the last change, which stays 61 s
  // back because the addresses are the same.
  EXPECT_EQ(triggers->CheckIPListChange(), now - 61 * kSecond);
  ChangeAddress("192.168.1.6");
  // Now the clock stands before the last reading. The elapsed time is negative, which does not
  // count as a minute, so the new address goes unseen.
  now -= 6 * kMinute;
  EXPECT_EQ(triggers->CheckIPListChange(), kStart - 61 * kSecond);
  // The last reading is still the one at kStart: 59 s after it the old change time is returned,
  // and at 60 s the list is read, the new address found and the current time returned.
  now = kStart + 59 * kSecond;
  EXPECT_EQ(triggers->CheckIPListChange(), kStart - 61 * kSecond);
  now = kStart + 60 * kSecond;
  EXPECT_EQ(triggers->CheckIPListChange(), now);
}

// By default an address change makes both registration and selection due and asks for a delay. One
// setting drops just the delay; the other drops the trigger, and the delay with it.
TEST_F(TriggersTest, AnIPChangeTriggersOncePerMinuteAsTheSettingsSay) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> settings;
    bool triggered, delay;
  } cases[] = {
      {{}, true, true},
      {{{"_TVKClient_RelaySelect_DelayOnIPChange", "0"}}, true, false},
      {{{"_TVKClient_RelaySelect_DisableIPChangeTrigger", "1"}}, false, false},
  };
  for (const Case& c : cases) {
    UseClientSettings(c.settings);
    now = kStart;
    machine = SolarisMachine();
    auto triggers = Fresh();
    bool select = false, delay = false;
    // Takes the base reading at kStart, against which the new address is compared.
    triggers->CheckIPListChange();
    ASSERT_FALSE(triggers->IsRegistrationNeeded(select, delay));
    ChangeAddress("192.168.1.77");
    now += 30 * kSecond;
    triggers->CheckIPListChange();
    EXPECT_FALSE(triggers->IsRegistrationNeeded(select, delay)) << "read at most once a minute";
    // 30 + 31 = 61 s after the base reading, so this time the list is read and the change found.
    now += 31 * kSecond;
    triggers->CheckIPListChange();
    EXPECT_EQ(triggers->IsRegistrationNeeded(select, delay), c.triggered);
    EXPECT_EQ(select, c.triggered);
    EXPECT_EQ(delay, c.delay);
    EXPECT_EQ(triggers->RegistrationReason(), c.triggered ? TriggerReason::kIPAddressChanged : 0);
    // A second reason does not replace the first.
    triggers->RequestRelaySelectCommand();
    // Where the address change is disabled no reason was held, so the command's reason is taken;
    // in the other cases the address change stays the reason.
    EXPECT_EQ(triggers->RelaySelectReason(),
              c.triggered ? TriggerReason::kIPAddressChanged : TriggerReason::kRelaySelectCommand);
  }
}

TEST_F(TriggersTest, AListedListenerAddressIsNoChange) {
  ClientSettings::SetListenPort(52311, UText("08-00-20-ab-0c-de_192.168.1.0/24_192.168.1.5_1"));
  auto triggers = Fresh();
  const std::int64_t before = triggers->CheckIPListChange();
  ChangeAddress("10.9.9.9");
  // The listener's address moves to the logical interface.
  machine.interfaces[2].record.address = V4Address("192.168.1.5");
  // A full minute has to pass, or the list would not be read and the test would hold without
  // comparing anything.
  now += kMinute;
  EXPECT_EQ(triggers->CheckIPListChange(), before);
  // Unregistered, any change counts.
  triggers->ResetRegistration();
  ChangeAddress("10.9.9.10");
  now += kMinute;
  EXPECT_EQ(triggers->CheckIPListChange(), now);
  // The setting is static and outlasts the fixture, so the plain port is put back for the tests
  // that follow.
  ClientSettings::SetListenPort(52311, UText("52311"));
}

// A hold-off below 5 minutes silences a requested registration; from exactly 5 minutes on it is
// disregarded, and so is a deadline already past, such as -1. An absurdly distant deadline thus
// cannot keep the client from registering.
TEST_F(TriggersTest, TheHoldOffSilencesRegistrationOnlyWhenItIsNear) {
  struct Case {
    std::int64_t holdOff;
    bool needed;
  } cases[] = {{4 * kMinute, false}, {5 * kMinute - 1, false}, {5 * kMinute, true}, {6 * kMinute, true}, {-1, true}};
  for (const Case& c : cases) {
    auto triggers = Fresh();
    // A reason is set by hand so that registration is due and the hold-off alone decides the
    // answer.
    triggers->SetRegistrationReason(TriggerReason::kRegisterCommand);
    triggers->SetRegistrationDeadlineFromNow(c.holdOff);
    bool select = false, delay = false;
    EXPECT_EQ(triggers->IsRegistrationNeeded(select, delay), c.needed) << c.holdOff;
  }
  // The configured interval, once the last registration is old enough (relay selection not
  // due meanwhile).
  UseClientSettings({{"_TVKClient_RelaySelect_IntervalSeconds", "31536000"}});
  auto triggers = Fresh();
  bool select = false, delay = false;
  // Exactly 21600 s after the registration recorded by Fresh it is not yet due; one microsecond
  // more makes it due.
  now += 21600 * kSecond;
  EXPECT_FALSE(triggers->IsRegistrationNeeded(select, delay));
  now += 1;
  EXPECT_TRUE(triggers->IsRegistrationNeeded(select, delay));
  EXPECT_EQ(triggers->RegistrationReason(), TriggerReason::kIntervalReached);
}

// Follows one selection from the shared record into the options file and back. The record is
// stored as percent-encoded text together with the URL it belongs to, and it is read back only if
// it decodes whole and the URL is the same.
TEST_F(TriggersTest, TheStoredSelectionRoundTripsAndACutRecordIsRefused) {
  auto triggers = Fresh();
  // A reference to the shared record: RelaySelectionSucceeded is given just the URL and takes the
  // rest from here.
  HostEntry& selected = SelectedRelayRecord();
  selected = HostEntry();
  selected.name = AutoUString<UTF8>(UText("relay.example"));
  selected.address = IPAddress::V4(10, 1, 2, 3);
  selected.portNumber = 52311;
  selected.distanceLow = 2;
  selected.distanceHigh = 3;
  selected.selectionTime = kStart;
  selected.gateways[0] = IPAddress::V4(10, 1, 0, 1);
  const std::string url = "http://root.example:52311/cgi-bin/bfgather.exe/actionsite";
  triggers->RelaySelectionSucceeded(UText(url));

  EXPECT_EQ(GlobalOptionInFile("GatherUrl"), url);
  bool exists = false;
  const std::string stored = GlobalOptionsSection().GetText(UText("HostSelector"), exists);
  ASSERT_TRUE(exists);
  // Anything but letters, digits and the underscore is escaped, so the dot in relay.example has to
  // appear as an escape too. The text therefore holds no quote that could end the shell argument
  // below.
  EXPECT_EQ(stored.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_%"),
            std::string::npos);
  // Python decodes the text independently of the agent's own decoder. The bytes are printed as hex
  // because the record is binary and may hold zeros or control characters.
  const std::string decodedHex = TestPeer::TrimTrailingNewlines(TestPeer::Run(
      "python3 -c 'import sys,urllib.parse; print(urllib.parse.unquote_to_bytes(sys.argv[1]).hex())' '" + stored + "'"));
  EXPECT_NE(decodedHex.find(TestPeer::Hex(std::string("relay.example"))), std::string::npos) << decodedHex;
  EXPECT_NE(decodedHex.find("0a010203"), std::string::npos);
  std::int64_t last = 0;
  ASSERT_TRUE(ClientSettings::GetLastRelaySelectTime(last));
  // Compared in whole seconds, so the check does not depend on a fraction being stored.
  EXPECT_EQ(last / kSecond, kStart / kSecond);

  HostEntry read;
  ASSERT_TRUE(triggers->ReadStoredHostSelector(UText(url), read));
  EXPECT_EQ(read.name, selected.name);
  EXPECT_EQ(read.address, selected.address);
  EXPECT_EQ(read.portNumber, 52311);
  EXPECT_EQ(read.distanceLow, 2);
  EXPECT_EQ(read.distanceHigh, 3);
  EXPECT_EQ(read.selectionTime, kStart);
  EXPECT_EQ(read.gateways[0], selected.gateways[0]);
  // One added slash makes it a different URL, and the stored record is not handed out for it.
  EXPECT_FALSE(triggers->ReadStoredHostSelector(UText(url + "/"), read));

  // The start-up restores the stored selection.
  SelectedRelayRecord() = HostEntry();
  EXPECT_FALSE(triggers->LogRelaySelectionState(UText(url)));
  EXPECT_EQ(SelectedRelayRecord().name, selected.name);
  EXPECT_EQ(PreviousRelayRecord().portNumber, 52311);

  // A record cut short reads as none, and a cleared one is restored.
  ASSERT_TRUE(GlobalOptionsSection().SetText(UText("HostSelector"), UText(stored.substr(0, stored.size() / 2))));
  EXPECT_FALSE(triggers->ReadStoredHostSelector(UText(url), read));
  // The shared record still held the relay restored above; a failed read empties it and does not
  // leave the older selection in use.
  triggers->LogRelaySelectionState(UText(url));
  EXPECT_EQ(SelectedRelayRecord().name.AsUText().Length(), 0u);

  // Forgetting writes empty texts and does not remove the options, so both still exist. The time
  // of the last selection becomes 0 and can still be read.
  triggers->ForgetRelaySelection();
  EXPECT_EQ(GlobalOptionsSection().GetText(UText("GatherUrl"), exists), "");
  EXPECT_TRUE(exists);
  EXPECT_EQ(GlobalOptionsSection().GetText(UText("HostSelector"), exists), "");
  EXPECT_TRUE(exists);
  ASSERT_TRUE(ClientSettings::GetLastRelaySelectTime(last));
  EXPECT_EQ(last, 0);
}

// The download size limit is waived for a relay the seek list names.
TEST_F(TriggersTest, TheCurrentRelayMatchesTheSeekListByAffiliationOrStar) {
  // Entries are split at semicolons and trimmed, and compared without regard to case, with dot and
  // underscore taken as equal: " LAB.west " matches "Lab_West". A star matches whatever the
  // affiliation is, even an empty one, but empty entries match nothing, not even an empty
  // affiliation.
  const struct Case {
    const char* seekList;
    const char* affiliation;
    bool matches;
  } cases[] = {
      {"", "lab_west", false},
      {"", "", false},
      {"Lab.West", "lab_west", true},
      {" other ; LAB.west ", "Lab_West", true},
      {"other;more", "lab_west", false},
      {"*", "", true},
      {"other;*", "lab_west", true},
      {";;", "", false},
  };
  for (const Case& c : cases) {
    UseClientSettings({{"_TVKClient_Register_Affiliation_SeekList", c.seekList}});
    auto triggers = Fresh();
    triggers->SetCurrentRelayAffiliation(UText(c.affiliation));
    EXPECT_EQ(triggers->CurrentRelayMatchesSeekList(), c.matches) << c.seekList << " / " << c.affiliation;
  }
}

// Under automatic selection a relay is preferred for its affiliation or for being near enough.
// Unlike in the seek list test above, a star matches nothing here, though it takes up one of the
// entries checked: with a limit of 2, "*;lab_west;other" is checked up to lab_west and "other" is
// not reached. The hop limit is exclusive, so with 3 configured 2 hops pass and 3 do not.
TEST_F(TriggersTest, TheRelayPreferenceFollowsTheConfiguration) {
  const std::string url = "http://root.example:52311/cgi-bin/bfgather.exe/actionsite";
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> settings;
    const char* affiliation;
    std::uint8_t hops;
    bool preferred;
  } cases[] = {
      {"affiliation in the seek list",
       {{"__RelaySelect_Automatic", "1"},
        {"_TVKClient_Register_Affiliation_SeekList", " *; Lab.West ;other"},
        {"_TVKClient_PreferredRelay_MaxAffiliationsToCheck", "2"}},
       "LAB_west",
       5,
       true},
      {"affiliation past the entries checked",
       {{"__RelaySelect_Automatic", "1"},
        {"_TVKClient_Register_Affiliation_SeekList", "*;lab_west;other"},
        {"_TVKClient_PreferredRelay_MaxAffiliationsToCheck", "2"}},
       "other",
       5,
       false},
      {"a star matches nothing; near enough",
       {{"__RelaySelect_Automatic", "1"},
        {"_TVKClient_Register_Affiliation_SeekList", "*"},
        {"_TVKClient_PreferredRelay_MaximumHopCount", "3"}},
       "x",
       2,
       true},
      {"a star matches nothing; too far",
       {{"__RelaySelect_Automatic", "1"},
        {"_TVKClient_Register_Affiliation_SeekList", "*"},
        {"_TVKClient_PreferredRelay_MaximumHopCount", "3"}},
       "x",
       3,
       false},
      {"manual, relay not configured", {}, "", 5, false},
  };
  for (const Case& c : cases) {
    UseClientSettings(c.settings);
    auto triggers = Fresh();
    SelectedRelayRecord() = HostEntry();
    // Both ends of the distance get the same value, so the result does not depend on which of them
    // is compared.
    SelectedRelayRecord().distanceLow = c.hops;
    SelectedRelayRecord().distanceHigh = c.hops;
    triggers->StoreRelaySelection(UText(url));
    triggers->SetCurrentRelayAffiliation(UText(c.affiliation));
    EXPECT_EQ(triggers->CheckRelayPreference(UText(url)), c.preferred) << c.name;
    // Without a registration the answer is false, even for the cases preferred a moment before.
    triggers->ResetRegistration();
    EXPECT_FALSE(triggers->CheckRelayPreference(UText(url))) << "unregistered: " << c.name;
  }

  // Manual selection: the current relay is one of the two configured ones.
  UseClientSettings({});
  auto triggers = Fresh();
  ClientSettings::SetServerFromUrl(UText("http://server.example:52311/cgi-bin/bfgather.exe/actionsite"));
  // The capital letters and the bare host:port form are deliberate: the current relay has to match
  // the configured URL by host and port, whatever the case and the path.
  ClientSettings::SetCurrentRelay(false, UText("Relay.Example:52311"));
  ClientSettings::SetRelayServer2(UText("http://relay.example:52311/bfmirror/downloads/"));
  // The URL passed in names neither configured server, so the current relay decides.
  EXPECT_TRUE(triggers->CheckRelayPreference(UText("http://elsewhere.example/")));
  ClientSettings::SetRelayServer2(UText("http://other.example:52311/bfmirror/downloads/"));
  EXPECT_FALSE(triggers->CheckRelayPreference(UText("http://elsewhere.example/")));
  // Clears the static setting so that later tests find no second relay.
  ClientSettings::SetRelayServer2(UText(""));
}

// An IPv4 address written in mapped IPv6 form has to equal the plain one, or the same address
// would count as two. A genuine IPv6 address stays as it is.
TEST_F(TriggersTest, TheLocalAddressIsKeptAsIPv4WhenMapped) {
  auto triggers = Fresh();
  triggers->SetLocalAddress(UText("::ffff:10.1.2.3"));
  EXPECT_EQ(triggers->GetLocalAddress(), IPAddress::V4(10, 1, 2, 3));
  EXPECT_FALSE(triggers->GetLocalAddress().IsIPv6());
  triggers->SetLocalAddress(UText("fe80::1"));
  EXPECT_TRUE(triggers->GetLocalAddress().IsIPv6());
}

}  // namespace
