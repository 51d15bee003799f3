#include "inspectors/misc/app_usage_tracking_list.h"

#include <gtest/gtest.h>

namespace {

TEST(AppUsageTrackingList, IncludesByListModeAndNameWithoutExtension) {
  struct Case {
    const char* list;
    const char* name;
    bool included;
  };
  const Case cases[] = {
      {"", "app", false},          {"x:app:", "app", false},     {"+", "app", false},
      {"+:", "app", false},        {"-", "app", true},           {"-:", "app", true},
      {"+:app:", "app", true},     {"+:app:", "app.bin", true},  {"+:app:", "app.exe", true},
      {"+:app:", "app.tar.gz", false}, {"+:app.tar:", "app.tar.gz", true},
      {"+:app:", "App", false},    {"+:app:", "ap", false},      {"+:app:", "apps", false},
      {"+:word:app:", "app", true}, {"+:word:app", "app", false},  // the last name needs its ":"
      {"-:app:", "app.exe", false}, {"-:app:", "other", true},
      {"+:app:", ".app", false},   {"+::", ".hidden", true},     {"+:app:", "", false},
      // The list's first character is its mode, never part of a name.
      {":app:", "app", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AppUsageTrackingList::Includes(c.list, c.name), c.included) << c.list << " / " << c.name;
}

}  // namespace
