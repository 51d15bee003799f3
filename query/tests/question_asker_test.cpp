// The answer escaping of the line format: control bytes, "%" and DEL always, high bytes on request.
#include "query/question_asker.h"

#include <gtest/gtest.h>

namespace {

TEST(QuestionAsker, EscapesControlBytesPercentAndDelete) {
  EXPECT_EQ(QuestionAsker::Escape(UText("a%b\nc\x7f" "d\t"), false), "a%25b%0ac%7fd%09");
  EXPECT_EQ(QuestionAsker::Escape(UText("caf\xc3\xa9"), false), "caf\xc3\xa9");
  EXPECT_EQ(QuestionAsker::Escape(UText("caf\xc3\xa9"), true), "caf%c3%a9");
  EXPECT_EQ(QuestionAsker::Escape(UText(std::string_view("\0x", 2)), false), "%00x");
}

}  // namespace
