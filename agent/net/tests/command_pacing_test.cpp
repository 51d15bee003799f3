// The spacing of datagram commands: what goes on at once, what waits and for how long, what
// joins a waiting command and what is dropped.
#include "agent/net/command_pacing.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr std::int64_t kSecond = 1000000;
constexpr std::int64_t T = 1800000000LL * kSecond;

ListenerCommand Command(std::uint32_t code, std::uint32_t param1, std::uint32_t id) {
  return ListenerCommand{.code = code, .param1 = param1, .param2 = 0, .id = id, .text = {}, .dataLength = 0, .data = {},
                         .fromDatagram = true};
}

class CommandPacingTest : public ::testing::Test {
 protected:
  std::vector<std::uint32_t> Ids() const {
    std::vector<std::uint32_t> ids;
    for (const ListenerCommand& command : sent) ids.push_back(command.id);
    return ids;
  }

  std::vector<ListenerCommand> sent;
  DatagramCommandPacing pacing{[this](const ListenerCommand& command) { sent.push_back(command); }};
};

// A burst of one command under new ids (what a host flooding the port sends) becomes one command
// now and one when the spacing is over; a lone command of another code is not held by it.
TEST_F(CommandPacingTest, ABurstOfOneCommandActsOnceNowAndOnceAfterTheSpacing) {
  for (std::uint32_t id = 1; id <= 200; ++id) pacing.Offer(Command(4, 2, id), T + id);
  pacing.Offer(Command(2, 5, 900), T + 300);
  EXPECT_EQ(Ids(), (std::vector<std::uint32_t>{1, 900}));
  EXPECT_TRUE(pacing.HasWaiting());
  pacing.Release(T + 5 * kSecond - 1);
  EXPECT_EQ(sent.size(), 2u);
  pacing.Release(T + 5 * kSecond + 1);
  EXPECT_EQ(Ids(), (std::vector<std::uint32_t>{1, 900, 2}));
  EXPECT_FALSE(pacing.HasWaiting());
  // Quiet for a spacing, the next one goes at once again.
  pacing.Offer(Command(4, 2, 500), T + 11 * kSecond);
  EXPECT_EQ(Ids(), (std::vector<std::uint32_t>{1, 900, 2, 500}));
}

// Different commands of one code wait in order, one per spacing, so none is lost; fast-query
// notices are spaced by a second; past the per-code bound more are dropped.
TEST_F(CommandPacingTest, DifferentCommandsOfACodeAreSpacedAndBounded) {
  const std::uint32_t notices = DatagramCommandPacing::kMostWaitingPerCode + 10;
  for (std::uint32_t query = 1; query <= notices; ++query) pacing.Offer(Command(23, query, query), T);
  EXPECT_EQ(Ids(), std::vector<std::uint32_t>{1});
  for (std::int64_t second = 1; second <= 40; ++second) pacing.Release(T + second * kSecond);
  std::vector<std::uint32_t> expected;
  for (std::uint32_t query = 1; query <= DatagramCommandPacing::kMostWaitingPerCode + 1; ++query)
    expected.push_back(query);
  EXPECT_EQ(Ids(), expected);
  EXPECT_EQ(DatagramCommandPacing::SpacingFor(23), kSecond);
  EXPECT_EQ(DatagramCommandPacing::SpacingFor(4), 5 * kSecond);
}

// A clock that goes back releases what waits instead of holding it for the jump.
TEST_F(CommandPacingTest, ABackwardClockReleasesWhatWaits) {
  pacing.Offer(Command(9, 1, 1), T + 10 * kSecond);
  pacing.Offer(Command(9, 2, 2), T + 10 * kSecond);
  EXPECT_EQ(Ids(), std::vector<std::uint32_t>{1});
  pacing.Release(T);
  EXPECT_EQ(Ids(), (std::vector<std::uint32_t>{1, 2}));
}

}  // namespace
