// The root and system folders are "/"; there is never a default web browser.
#include <gtest/gtest.h>

#include "relevance/types/tests/evaluation_support.h"

TEST(RootFolders, BothAreTheRootAndThereIsNoBrowser) {
  for (const AnswerCase& c : std::vector<AnswerCase>{
           {"pathname of root folder", "string: /"},
           {"pathname of system folder", "string: /"},
           {"exists default web browser", "boolean: False"},
       }) {
    EXPECT_EQ(Evaluate(c.text), c.answer) << c.text;
  }
}
