/*
 * Pins the name this build reports and the predicates' answers to it, then runs the predicates on
 * names passed in by hand. The first test holds just for a build with that name, while the table
 * does not depend on how the program was built.
 */
#include "platform/build_target.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(BuildTarget, ReferenceBuildAnswers) {
  EXPECT_STREQ(BuildTarget(), "cross_sparc_sol11_fips");
  EXPECT_TRUE(IsFipsBuildTarget());
  EXPECT_FALSE(IsSLEBuildTarget());
  EXPECT_FALSE(IsUbuntuBuildTarget());
  EXPECT_FALSE(IsS390xBuildTarget());
}

TEST(BuildTarget, PredicatesAreSubstringTestsOfTheName) {
  struct Case {
    const char* name;
    std::string answers;  // SLE SLE12 RHE RHE6 s390x Deb Ubuntu Ras Fips
  };
  const Case cases[] = {
      {"x86_64_sle12", "110000000"},
      {"s390x_rhe6", "001110000"},
      {"amd64_deb_fips", "000001001"},
      {"arm_ubu_ras", "000000110"},
      {"x86_64_SLE12", "000000000"},  // case matters
  };
  for (const Case& c : cases) {
    // The order must be that of the columns of `answers`: "s390x_rhe6" sets the third, fourth and
    // fifth entries, which gives "001110000".
    const bool answers[] = {IsSLEBuildTarget(c.name),  IsSLE12BuildTarget(c.name), IsRHEBuildTarget(c.name),
                            IsRHE6BuildTarget(c.name), IsS390xBuildTarget(c.name), IsDebBuildTarget(c.name),
                            IsUbuntuBuildTarget(c.name), IsRasBuildTarget(c.name), IsFipsBuildTarget(c.name)};
    std::string got;
    for (bool a : answers) got += a ? '1' : '0';
    EXPECT_EQ(got, c.answers) << c.name;
  }
}

}  // namespace
