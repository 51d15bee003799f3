// The equality by which the power-history queue leaves out a repeated state.
#include <gtest/gtest.h>

#include <optional>

#include "data/system/power_history_event.h"

TEST(PowerHistoryEvent, EqualByValueAndByKindOnlyForKindThree) {
  const auto event = [](std::int32_t kind, std::optional<std::int32_t> value, std::int64_t time = 0) {
    return PowerHistoryEvent{kind, time, value};
  };
  const struct {
    PowerHistoryEvent a, b;
    bool equal;
  } cases[] = {
      {event(1, {}), event(2, {}), true},
      {event(1, 5), event(2, 5), true},
      {event(1, 5), event(1, 6), false},
      {event(1, 5), event(1, {}), false},
      {event(3, 7), event(3, 7), true},
      {event(3, 7), event(3, 8), false},
      {event(3, {}), event(1, {}), false},
      {event(1, 7), event(3, 7), false},
      {event(2, {}, 100), event(2, {}, 999), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PowerHistoryEvent::Equals(c.a, c.b), c.equal) << c.a.kind << " " << c.b.kind;
    EXPECT_EQ(PowerHistoryEvent::Equals(c.b, c.a), c.equal);
  }
}
