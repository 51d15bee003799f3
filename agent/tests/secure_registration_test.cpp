#include "agent/secure_registration.h"

#include <gtest/gtest.h>

#include "agent/core/relay_urls.h"
#include "agent/core/tests/core_test_support.h"

namespace {

class SecureRegistration : public CoreTests::CoreTest {};

TEST_F(SecureRegistration, CandidatesInTheirOrderAsRelayUrls) {
  ClientSettings::SetServerFromUrl(UText("http://server.example:52311/cgi-bin/bfgather.exe/actionsite"));
  CoreTests::UseClientSettings({{"__RelayServer1", "http://one:52311/qxmirror/downloads"},
                                {"_TVKClient_RelaySelect_TertiaryRelayList", " a ; b  ;"},
                                {"_TVKClient_RelaySelect_FailoverRelay", "http://last:52311/"}});
  const std::vector<std::string> expected = {"http://one:52311/qxmirror/downloads",
                                             ClientSettings::BuildRelayFolderUrl(UText("a")).Text(),
                                             ClientSettings::BuildRelayFolderUrl(UText("b")).Text(),
                                             "http://last:52311/"};
  EXPECT_EQ(SecureRegistrationCandidates(), expected);
  EXPECT_EQ(expected[1], "http://a:52311/qxmirror/downloads/");
}

TEST_F(SecureRegistration, NoRelaySettingFailsWithoutATry) {
  CoreTests::UseClientSettings({});
  EXPECT_TRUE(SecureRegistrationCandidates().empty());
  EXPECT_FALSE(RunSecureRegistration(UText("password")));
}

}  // namespace
