#include "http/server/waiting_places.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

IPAddress Host(std::uint8_t last) { return IPAddress::V4(10, 0, 0, last); }

// Places held as (host, age in ms), the newcomer's host (0: one holding none), and where it
// goes: "free", "none", or the index of the place that gives way.
struct PlaceCase {
  const char* name;
  std::vector<std::pair<std::uint8_t, std::int64_t>> held;
  std::uint8_t newcomer;
  std::string expected;
};

std::string Choice(const PlaceCase& c, std::size_t most) {
  constexpr std::int64_t kNow = 100000000;
  std::vector<WaitingPlace> held;
  for (const auto& [host, ageMs] : c.held) held.push_back({Host(host), kNow - ageMs * 1000});
  std::optional<IPAddress> newcomer;
  if (c.newcomer != 0) newcomer = Host(c.newcomer);
  const PlaceChoice choice = ChooseWaitingPlace(held, most, newcomer, kNow);
  if (!choice.admitted) return "none";
  return choice.givesWay ? std::to_string(*choice.givesWay) : "free";
}

TEST(WaitingPlaces, TheAddressHoldingMostGivesWayToOthers) {
  const PlaceCase cases[] = {
      // One host holds every place, all young: a newcomer from another takes its oldest at once;
      // one from the same host waits for a place that has had its second.
      {"flood, other host", {{1, 300}, {1, 900}, {1, 100}}, 2, "1"},
      {"flood, any host of the queue", {{1, 300}, {1, 900}, {1, 100}}, 0, "1"},
      {"flood, same host", {{1, 300}, {1, 900}, {1, 100}}, 1, "none"},
      {"flood, same host, one has had its second", {{1, 300}, {1, 1500}, {1, 100}}, 1, "1"},
      // The flooding host gives way even where another's place is older.
      {"flood beside an old place", {{3, 5000}, {1, 900}, {1, 100}}, 2, "1"},
      {"flood beside an old place, same host", {{3, 5000}, {1, 900}, {1, 100}}, 1, "none"},
      // A host holding one place fewer than the most does not take one of the other's young ones:
      // two hosts would only trade places.
      {"near share", {{1, 100}, {1, 200}, {2, 300}}, 2, "none"},
      {"near share, the most has had its second", {{1, 100}, {1, 1200}, {2, 300}}, 2, "1"},
      // Every host holds one place: none gives way before its second; then the oldest does.
      {"one each, young", {{1, 100}, {2, 900}, {3, 300}}, 4, "none"},
      {"one each, young, any host of the queue", {{1, 100}, {2, 900}, {3, 300}}, 0, "none"},
      {"one each, the oldest has had its second", {{1, 100}, {2, 1100}, {3, 300}}, 4, "1"},
      {"one each, a held host comes again", {{1, 100}, {2, 1100}, {3, 300}}, 3, "1"},
      // Of hosts holding as many, the one whose oldest place is oldest gives way.
      {"tie", {{1, 100}, {2, 400}, {1, 300}, {2, 200}}, 3, "1"},
  };
  // Every place is held.
  for (const PlaceCase& c : cases) EXPECT_EQ(Choice(c, c.held.size()), c.expected) << c.name;
}

TEST(WaitingPlaces, NoLimitOrRoomLeftAdmitsWithoutClosing) {
  const PlaceCase full{"full", {{1, 10}, {1, 20}}, 1, ""};
  EXPECT_EQ(Choice(full, 0), "free");
  EXPECT_EQ(Choice(full, 3), "free");
  EXPECT_EQ(Choice(full, 2), "none");
}

}  // namespace
