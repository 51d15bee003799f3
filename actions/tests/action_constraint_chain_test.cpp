// The constraint chain over the relevance engine with the query tools' context: the first
// constraint that does not hold gives the code, whatever fails after it.
#include "actions/action_constraint_chain.h"

#include <gtest/gtest.h>

#include <string>

#include "query/eval_context.h"
#include "actions/tests/header_field_setter.h"
#include "uichannel/messages/ui_session_calls.h"

namespace {

// What one case sets; the query tools know no action, so every clause about one fails.
struct ChainCase {
  const char* name;
  const char* activation;
  const char* window;
  const char* user;
  bool retryLimit;
  const char* lockField;
  const char* minimumVersion;
  ConstraintChainFacts facts;
  bool holds;
  ActionConstraintCode code;
};

class ConstraintChain : public ::testing::Test {
 protected:
  void TearDown() override { TheUISessionHooks().isConnected = nullptr; }
  EvalContext inspectors;
  GuardReceiver guard{&inspectors};
};

TEST_F(ConstraintChain, TheFirstFailingConstraintWins) {
  ConstraintChainFacts plain;
  ConstraintChainFacts fromRelevance;
  fromRelevance.userPresenceFromSession = false;
  ConstraintChainFacts offer;
  offer.offerManagerEnabled = true;
  offer.isOffer = true;
  ConstraintChainFacts retriedOffer = offer;
  retriedOffer.retryFlag = true;
  const ChainCase cases[] = {
      {"nothing to check", "", "", "", false, "", "", plain, true, {}},
      {"activation", "false", "00:00:00 - 00:00:01", "RequireUser", true, "0", "999", plain, false,
       ActionConstraintCode::Activation},
      {"window", "true", "00:00:00 - 00:00:01", "RequireUser", true, "", "", plain, false,
       ActionConstraintCode::DayAndTimeWindow},
      {"user from the session", "true", "", "RequireUser", true, "", "", plain, false,
       ActionConstraintCode::UserPresence},
      {"user from relevance", "", "", "RequireUser", false, "", "", fromRelevance, false,
       ActionConstraintCode::UserPresence},
      {"reapplication limit", "", "", "", true, "0", "", plain, false, ActionConstraintCode::ReapplicationLimit},
      {"offer that ran", "", "", "", true, "", "", offer, false, ActionConstraintCode::ReapplicationInterval},
      {"offer with retry skips the reapplication checks", "", "", "", true, "", "999", retriedOffer, false,
       ActionConstraintCode::ClientVersion},
      {"lock field not 1", "", "", "", false, "0", "999", plain, false, ActionConstraintCode::ActionLock},
      {"lock field 1", "", "", "", false, "1", "999", plain, false, ActionConstraintCode::ClientVersion},
      {"client version", "", "", "", false, "", "999", plain, false, ActionConstraintCode::ClientVersion},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ActionGroupHeaders headers;
    headers.activationConstraint = c.activation;
    Set(headers.timeRange, c.window);
    Set(headers.activeUserRequirement, c.user);
    headers.hasRetryLimit = c.retryLimit;
    headers.lockingExempt = c.lockField;
    Set(headers.minimumRequiredClientVersion, c.minimumVersion);
    const ConstraintChainResult result = RunConstraintChain(guard, headers, c.facts);
    EXPECT_EQ(result.holds, c.holds);
    if (!c.holds) {
      EXPECT_EQ(static_cast<int>(result.code), static_cast<int>(c.code));
      EXPECT_FALSE(result.failedClause.empty());
    }
  }
}

TEST_F(ConstraintChain, AConnectedClientMeetsTheUserRequirement) {
  ActionGroupHeaders headers;
  Set(headers.activeUserRequirement, "RequireUser");
  Set(headers.minimumRequiredClientVersion, "999");
  EXPECT_EQ(RunConstraintChain(guard, headers, {}).code, ActionConstraintCode::UserPresence);
  TheUISessionHooks().isConnected = [] { return true; };
  EXPECT_EQ(RunConstraintChain(guard, headers, {}).code, ActionConstraintCode::ClientVersion);
}

}  // namespace
