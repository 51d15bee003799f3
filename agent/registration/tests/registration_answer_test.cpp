/*
 * Checks the functions that interpret a registration answer, using plain values and no network.
 * Most cases are tables in which a header text or a whole answer goes in and the parsed fields,
 * outcome and message come out. ClassifyRegistrationAnswer ties them together: it takes the
 * status, body and computer id header, fills the id fields on success, and its outcome then
 * selects the message and whether the relay is rejected.
 */
#include <gtest/gtest.h>

#include <string>

#include "agent/registration/registration_answer.h"

namespace {

// One header text and what parsing must give. The members after ok count only when ok is true, so
// refused rows just hold zeros there.
struct ComputerIdCase {
  const char* value;
  bool ok;
  std::uint64_t id;
  std::uint16_t port;
  bool hasSequence;
  bool reportCheck;
  std::uint64_t acknowledged;
  std::uint64_t full;
};

// The rows sit on the limits. Ports 1 and 65534 pass while 0 and 65535 are refused, and id 0 is
// refused too. The largest 64-bit id is accepted, and one more overflows and is refused. A flag of
// 0 or 1 must be followed by a number, or the whole header is refused.
TEST(ComputerIdHeader, ParsesFieldsAndRefusesBadFormats) {
  const ComputerIdCase cases[] = {
      {"123,5,52311", true, 123, 52311, false, false, 0, 0},
      {"123,5,0", false, 0, 0, false, false, 0, 0},
      {"123,5,65535", false, 0, 0, false, false, 0, 0},
      {"123,5,65534", true, 123, 65534, false, false, 0, 0},
      {"123,5,1", true, 123, 1, false, false, 0, 0},
      {"0,5,52311", false, 0, 0, false, false, 0, 0},
      {"123,5,52311,1,40", true, 123, 52311, true, true, 40, 0},
      {"123,5,52311,0,40", true, 123, 52311, true, false, 40, 0},
      {"123,5,52311,1,40,38", true, 123, 52311, true, true, 40, 38},
      {"123,5,52311,2,40", true, 123, 52311, false, false, 0, 0},  // no flag: the rest is not read
      {"123,5,52311,1", false, 0, 0, false, false, 0, 0},
      {"123,5,52311,1,", false, 0, 0, false, false, 0, 0},
      {"18446744073709551615,5,80", true, 18446744073709551615u, 80, false, false, 0, 0},
      {"18446744073709551616,5,80", false, 0, 0, false, false, 0, 0},
      {"123,x,80", false, 0, 0, false, false, 0, 0},
      {"123", false, 0, 0, false, false, 0, 0},
      {"", false, 0, 0, false, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    ComputerIdFields fields;
    ASSERT_EQ(ParseComputerIdHeader(UText(c.value), fields), c.ok);
    // After a refusal the contents of the fields are not part of the contract, so they are not
    // compared.
    if (!c.ok) continue;
    EXPECT_EQ(fields.computerId, c.id);
    EXPECT_EQ(fields.listenPort, c.port);
    EXPECT_EQ(fields.hasReportSequence, c.hasSequence);
    EXPECT_EQ(fields.reportCheck, c.reportCheck);
    EXPECT_EQ(fields.acknowledged, c.acknowledged);
    EXPECT_EQ(fields.fullReportSequence, c.full);
  }
}

// A number that is malformed or too large for 32 bits drops the name as well, so "4294967296;Big"
// gives 0 and "". A number without a name is accepted. Blanks around either part are removed, and
// the name keeps its case.
TEST(ServerIdentityHeader, TakesNumberAndNameOrNeither) {
  const struct {
    const char* value;
    std::uint32_t id;
    const char* name;
  } cases[] = {
      {"7;Main", 7, "Main"},
      {"Main", 0, ""},
      {"  12  ;Second ", 12, "Second"},
      {"7", 7, ""},
      {"4294967295;Big", 4294967295u, "Big"},
      {"4294967296;Big", 0, ""},
      {"7a;Main", 0, ""},
      {"", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const ServerIdentity identity = ParseServerIdentity(UText(c.value));
    EXPECT_EQ(identity.serverId, c.id);
    EXPECT_EQ(identity.serverName, c.name);
  }
}

// Empty or non-numeric text counts as code 1, while an unknown number such as 99 is passed on as
// it is and gets the general "not eligible" message.
TEST(PersistentConnectionHeader, CodesAndMessages) {
  const struct {
    const char* value;
    std::int32_t code;
  } cases[] = {{"", 1}, {"0", 0}, {"  0", 0}, {"3", 3}, {"4", 4}, {"x", 1}, {"99", 99}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(PersistentConnectionCode(UText(c.value)), c.code);
  }
  EXPECT_STREQ(PersistentConnectionMessage(0), "RegisterOnce: Client is entitled to open a persistent connection.");
  EXPECT_STREQ(PersistentConnectionMessage(99), "RegisterOnce: Client is not eligible for a persistent connection.");
  EXPECT_NE(std::string(PersistentConnectionMessage(4)).find("maximum number of persistent connections"),
            std::string::npos);
}

// Several rows match more than one rule, to pin the order. A transfer error wins over a valid id,
// and the unknown request type wins over the different deployment text in the same body. Refusals
// by status win even though the id header is good. An id header with port 0 or 65535 makes the
// answer a bad response.
TEST(RegistrationAnswerOutcome, FirstMatchWinsWithItsMessage) {
  const struct {
    std::int32_t transfer;
    const char* status;
    const char* body;
    const char* computerId;
    AnswerOutcome outcome;
    bool rejects;
    const char* message;
  } cases[] = {
      {25, "", "", "123,5,52311", AnswerOutcome::TransferFailed, false,
       "RegisterOnce: GetURL failed - Timed out - detail - registration url - http://r/x"},
      {0, "invalid sequence number", "", "123,5,52311", AnswerOutcome::InvalidSequenceNumber, false,
       "RegisterOnce: Server requests invalidation of my computer id."},
      {0, "", "Error: unknown request type Error: Different Deployment", "", AnswerOutcome::PreSixRelay, true,
       "RegisterOnce: Attempt to register with RegisterMe60 string led to error.  Assuming pre-6.0 relay and "
       "rejecting."},
      {0, "", "x Error: Different Deployment", "", AnswerOutcome::DifferentDeployment, true,
       "RegisterOnce: Response indicates relay is part of a different deployment."},
      {0, "relayrejectclient", "", "123,5,52311", AnswerOutcome::RelayRejectsClient, true,
       "RegisterOnce: Server rejects client."},
      {0, "", "Error: (ForwardRegisterMe)", "123,5,52311", AnswerOutcome::ForwardRegistration, false, ""},
      {0, "Client Signature Required", "", "123,5,52311", AnswerOutcome::SignatureRequired, false,
       "RegisterOnce: Server expects a signature."},
      {0, "Invalid Registration Signature", "", "123,5,52311", AnswerOutcome::SignatureInvalid, false,
       "RegisterOnce: Server failed to verify the signature. Resetting computer ID"},
      {0, "", "", "123,5,65535", AnswerOutcome::BadResponse, false, "RegisterOnce: Bad response format"},
      {0, "", "", "123,5,0", AnswerOutcome::BadResponse, false, "RegisterOnce: Bad response format"},
      {0, "Registered", "ok", "123,5,52311", AnswerOutcome::Registered, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    RegistrationAnswer answer;
    answer.transferStatus = c.transfer;
    answer.statusText = "Timed out";
    answer.statusDetail = "detail";
    answer.url = "http://r/x";
    answer.statusHeader = c.status;
    answer.body = c.body;
    answer.computerIdHeader = c.computerId;
    ComputerIdFields fields;
    const AnswerOutcome outcome = ClassifyRegistrationAnswer(answer, fields);
    EXPECT_EQ(outcome, c.outcome);
    // The relay is rejected for three outcomes: a pre-6.0 relay, a different deployment and an
    // explicit refusal. The others leave it usable.
    EXPECT_EQ(OutcomeRejectsRelay(outcome), c.rejects);
    EXPECT_EQ(AnswerOutcomeMessage(outcome, answer), c.message);
    // Shows that classification has also filled the id fields, so a caller need not parse the
    // header a second time.
    if (outcome == AnswerOutcome::Registered) {
      EXPECT_EQ(fields.listenPort, 52311);
    }
  }
}

// With no detail and no URL, the " - " separators that would precede them must disappear as well.
TEST(RegistrationAnswerOutcome, TransferFailureMessageLeavesOutEmptyParts) {
  RegistrationAnswer answer;
  answer.transferStatus = 28;
  answer.statusText = "SSL protocol not supported.";
  EXPECT_EQ(AnswerOutcomeMessage(AnswerOutcome::TransferFailed, answer),
            "RegisterOnce: GetURL failed - SSL protocol not supported.");
}

// Both arguments have to be true before the machine's clock may be set. In the other three
// combinations the server's time affects the apparent time alone.
TEST(ServerTime, MachineClockOnlyFromATlsAnswer) {
  EXPECT_EQ(ChooseServerTimeUse(true, true), ServerTimeUse::SetSystemClock);
  EXPECT_EQ(ChooseServerTimeUse(true, false), ServerTimeUse::ApparentTimeOnly);
  EXPECT_EQ(ChooseServerTimeUse(false, true), ServerTimeUse::ApparentTimeOnly);
  EXPECT_EQ(ChooseServerTimeUse(false, false), ServerTimeUse::ApparentTimeOnly);
}

// The first row is the one that permits a retry. Each later row flips a single input of it, which
// proves that each of the four can forbid the retry by itself.
TEST(ClearTextRetry, OnlyWhenDeploymentAllowsAndNothingAsksForTls) {
  const struct {
    ClearTextRetryInputs inputs;
    bool allowed;
  } cases[] = {
      {{true, false, false, false}, true},
      {{false, false, false, false}, false},
      {{true, true, false, false}, false},
      {{true, false, true, false}, false},
      {{true, false, false, true}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(ClearTextRetryAllowed(c.inputs), c.allowed);
}

}  // namespace
