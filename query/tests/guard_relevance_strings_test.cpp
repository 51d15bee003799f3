// Relevance evaluated to strings through the engine, and into a page: results in order,
// conversions to the requested type (the html type of the general inspectors among them), and
// every failure as its escaped relevance error text.
#include "query/guard_relevance_strings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query/eval_context.h"

namespace {

std::vector<std::string> Texts(const RelevanceStrings& strings) {
  std::vector<std::string> texts;
  // The size is passed explicitly, so a text is copied whole even if it contains a zero byte, and
  // no terminator is relied on.
  for (const auto& v : strings.values) texts.emplace_back(v.begin(), v.Size());
  return texts;
}

// Turns the expected failure into a comparable text. Only RelevanceStringEvaluationError is
// caught; an exception of another type escapes and fails the test.
std::string ErrorText(GuardRelevanceStringContext& context, const std::string& expression, const char* type) {
  try {
    EvaluateRelevanceToStrings(context, UText(expression), type);
  } catch (const RelevanceStringEvaluationError& e) {
    return e.GetMessage().ToStdString();
  }
  // Reached when the evaluation succeeds, so that a missing failure shows up as a mismatch.
  return "no error";
}

class GuardRelevanceStrings : public testing::Test {
 protected:
  // Must stay declared before the context, which is built from it: members are constructed in
  // declaration order and destroyed in reverse.
  EvalContext inspectors;
  GuardRelevanceStringContext context{inspectors};
};

// An empty type name leaves the results in their own type before they become strings. For "html" a
// plain string is escaped, while a value that is already html is not escaped twice: "&" gives
// "&amp;". A plural expression without results gives an empty list and no error.
TEST_F(GuardRelevanceStrings, ResultsConvertedToTheRequestedTypeThenToString) {
  struct Case {
    const char* expression;
    const char* type;
    std::vector<std::string> texts;
  } cases[] = {
      {"(3; 1; 2)", "string", {"3", "1", "2"}},
      {"(3; 1; 2)", "", {"3", "1", "2"}},
      {"(1; 2) whose (it > 5)", "string", {}},
      {"version \"10.2\"", "", {"10.2"}},
      {"\"a<b\"", "html", {"a&lt;b"}},
      {"(\"x\"; \"&\") as html", "html", {"x", "&amp;"}},
      {"42", "html", {"42"}},
      {"(\"<i>\" as html)", "string", {"&lt;i&gt;"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Texts(EvaluateRelevanceToStrings(context, UText(c.expression), c.type)), c.texts) << c.expression;
  }
}

TEST_F(GuardRelevanceStrings, FlagAndIterationStateOfTheEvaluation) {
  const RelevanceStrings plural = EvaluateRelevanceToStrings(context, UText("(1; 2)"), "string");
  // The flag is 1 for this plural expression and 0 for the singular one below.
  EXPECT_EQ(plural.flag, 1);
  const RelevanceStrings singular = EvaluateRelevanceToStrings(context, UText("1 = 1"), "string");
  EXPECT_EQ(singular.flag, 0);
  EXPECT_EQ(Texts(singular), (std::vector<std::string>{"True"}));
  // The evaluation recorded its path: a leading bit at least.
  EXPECT_NE(singular.iterationState, (std::array<std::uint8_t, 16>{}));
}

TEST_F(GuardRelevanceStrings, FailuresCarryTheRelevanceErrorTexts) {
  EXPECT_EQ(ErrorText(context, "1 +", "string"), "This expression could not be parsed.");
  EXPECT_EQ(ErrorText(context, "(1; 2) as version", "string"), "The operator \"version\" is not defined.");
  // An unknown requested type is reported with the same sentence as an undefined cast written in
  // the expression itself.
  EXPECT_EQ(ErrorText(context, "(1, 2)", "no such type"), "The operator \"no such type\" is not defined.");
  EXPECT_EQ(ErrorText(context, "item 5 of (1, 2)", "string"), "The tuple index 5 is out of range.");
  EXPECT_EQ(ErrorText(context, "character 10 of \"abc\"", "string"),
            "Singular expression refers to nonexistent object.");
  // The comparison needs one value on its left, and the plural (1; 2) is refused for its form.
  EXPECT_EQ(ErrorText(context, "(1; 2) as string = \"3\"", "string"), "A singular expression is required.");
}

// Results are joined without a separator. An error sentence is put between angle brackets and then
// escaped together with them, so its quotes become "&quot;", while the apostrophe in "it's" passes
// unchanged.
TEST_F(GuardRelevanceStrings, PagesGetTheTextsOrTheEscapedErrorText) {
  struct Case {
    const char* expression;
    const char* page;
  } cases[] = {
      {"(\"<b>\"; \"&\")", "&lt;b&gt;&amp;"},
      {"\"it's\" & \"!\"", "it's!"},
      {"(1; 2) whose (it > 5)", ""},
      {"1 +", "&lt;This expression could not be parsed.&gt;"},
      {"(1; 2) as version", "&lt;The operator &quot;version&quot; is not defined.&gt;"},
      {"character 10 of \"a<b\"", "&lt;Singular expression refers to nonexistent object.&gt;"},
  };
  for (const Case& c : cases) {
    // The page starts with markup to show that writing appends and leaves what is already there
    // unescaped; an empty result adds nothing.
    std::string page = "<p>";
    // Failures end up in the page as text and are not thrown, so no handler is needed here.
    WriteRelevanceIntoPage(context, UText(c.expression), page);
    EXPECT_EQ(page, std::string("<p>") + c.page) << c.expression;
  }
}

}  // namespace
