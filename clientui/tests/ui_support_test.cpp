// Where the client puts a new window among those it has open, and which characters the Athena
// text widgets take as parts of a word.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <locale>
#include <string>
#include <vector>

#include "clientui/ui_support.h"
#include "data/system/tests/scratch_tree.h"
#include "testsupport/peer.h"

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

// The C library's locale decides, the one setlocale chose, whatever the C++ global locale
// says (nothing sets that one): in ISO 8859-1 the accented letters are word characters.
TEST(AthenaWordCharacters, FollowTheLocaleTheClientChose) {
  ScratchTree locales;
  TestPeer::Run("localedef -i fr_FR -f ISO-8859-1 '" + locales.At("fr_FR.ISO-8859-1") + "' >/dev/null 2>&1");
  ASSERT_TRUE(std::filesystem::exists(locales.At("fr_FR.ISO-8859-1"))) << "localedef made no locale";
  const std::string before = std::setlocale(LC_CTYPE, nullptr);
  ::setenv("LOCPATH", locales.Path().c_str(), 1);
  const struct {
    const char* locale;
    wchar_t character;
    int word;
  } cases[] = {
      {"fr_FR.ISO-8859-1", L'\u00e8', 1}, {"fr_FR.ISO-8859-1", L'\u00c9', 1}, {"fr_FR.ISO-8859-1", L'7', 1},
      {"fr_FR.ISO-8859-1", L'\u00a0', 0}, {"fr_FR.ISO-8859-1", L'-', 0},     {"fr_FR.ISO-8859-1", L'\u20ac', 0},
      {"C", L'a', 1},                      {"C", L'\u00e8', 0},               {"C", L' ', 0},
  };
  for (const auto& c : cases) {
    ASSERT_NE(std::setlocale(LC_CTYPE, c.locale), nullptr) << c.locale;
    EXPECT_EQ(std::locale().name(), "C");
    EXPECT_EQ(IsAthenaWordCharacter(c.character), c.word) << c.locale << " U+" << std::hex << int(c.character);
  }
  std::setlocale(LC_CTYPE, before.c_str());
  ::unsetenv("LOCPATH");
}

}  // namespace
