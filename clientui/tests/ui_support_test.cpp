// Where the client puts a new window among those it has open.
#include <gtest/gtest.h>

#include <vector>

#include "clientui/ui_support.h"

namespace {

TEST(PlaceNearCentre, TheCentreElseWhereItCoversTheLeastOfTheOpenWindows) {
  const ScreenArea requests{258, 169, 510, 430};
  const ScreenArea running{257, 2, 510, 135};
  const struct {
    const char* name;
    int width, height;
    std::vector<ScreenArea> taken;
    int x, y;
  } cases[] = {
      {"nothing open: the centre", 400, 200, {}, 312, 284},
      {"a window far away leaves the centre free", 400, 200, {{0, 0, 100, 100}}, 312, 284},
      {"the centre taken: below it, its frame apart", 400, 200, {{312, 284, 400, 200}}, 312, 516},
      {"a column taken: the right-hand side before the left", 200, 100,
       {{412, 334, 200, 100}, {412, 466, 200, 100}, {412, 202, 200, 100}}, 620, 334},
      // A message beside the request window, then a completion notice: the first goes above,
      // the next below, kept on the screen where it covers the request window's lowest edge.
      {"a running message beside the request window", 510, 135, {requests}, 257, 2},
      {"the completion notice after it", 510, 135, {requests, running}, 257, 601},
      {"no free room beside a large window: the least covered", 400, 200, {{212, 134, 600, 500}}, 312, 0},
      {"a window larger than the screen: its top left corner", 1100, 800, {}, 0, 0},
  };
  for (const auto& c : cases) {
    const ScreenArea place = PlaceNearCentre(1024, 768, c.width, c.height, c.taken);
    EXPECT_EQ(place.x, c.x) << c.name;
    EXPECT_EQ(place.y, c.y) << c.name;
  }
}

}  // namespace
