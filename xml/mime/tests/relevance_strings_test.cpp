/*
 * Runs the functions that turn a relevance expression into strings or page text against a small
 * scripted evaluator. An expression goes through Parse, then casts of its result type, then
 * NextResult until no result is left; any of these steps may throw the evaluator's private
 * Failure. The context records the casts made, so the tests can check the route as well as the
 * results. Failures must come out as the one public error class or, on a page, as escaped text.
 */
#include <gtest/gtest.h>

#include <map>

#include "xml/mime/relevance_strings.h"

namespace {

// A tiny evaluator for the tests: an expression is "type:result,result,..." and the casts it
// knows are listed in `casts`; "fail" as a result fails the evaluation there.
class ScriptedContext : public RelevanceStringContext {
 public:
  // There is no direct way from integer to html, and boolean has no cast at all; the tests below
  // depend on both gaps.
  std::multimap<std::string, std::string> casts = {{"string", "html"}, {"html", "string"}, {"integer", "string"}};
  std::vector<std::string> conversions;

  std::unique_ptr<CompiledRelevance> Create() override { return std::make_unique<Compiled>(*this); }

 private:
  // Unrelated to RelevanceStringEvaluationError, so the callers have to translate it through the
  // Describe functions.
  struct Failure : std::exception {
    explicit Failure(std::string t) : text(std::move(t)) {}
    std::string text;
  };
  class Compiled : public CompiledRelevance {
   public:
    explicit Compiled(ScriptedContext& context) : context_(context) {}
    void Parse(UText expression) override {
      const std::string text = expression.ToStdString();
      const auto colon = text.find(':');
      if (colon == std::string::npos) throw Failure("syntax error");
      type_ = text.substr(0, colon);
      std::string rest = text.substr(colon + 1);
      // "string:a,b" gives a and b, and "a," gives a and an empty result. Nothing after the colon
      // gives no results rather than one empty one.
      for (std::size_t start = 0; !rest.empty() && start <= rest.size();) {
        const auto comma = rest.find(',', start);
        results_.push_back(rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    }
    std::string ResultTypeName() override { return type_; }
    // Follows one direct cast and changes just the type; the result texts stay the same. A cast
    // that is not listed throws before anything is recorded.
    void ConvertResultTo(const char* type) override {
      for (auto [from, to] = context_.casts.equal_range(type_); from != to; ++from)
        if (from->second == type) {
          context_.conversions.push_back(type_ + ">" + type);
          type_ = type;
          return;
        }
      throw Failure("no cast from " + type_ + " to " + type);
    }
    std::uint8_t Root() override { return 1; }
    bool NextResult(AutoUString<UTF8>& text) override {
      if (next_ == results_.size()) return false;
      // The failure comes when this result is reached, so the ones before it have already been
      // handed out.
      if (results_[next_] == "fail") throw Failure("Singular expression refers to nonexistent object <b>");
      text = UText(results_[next_++]);
      return true;
    }
    // The first byte holds the position and the rest are zero, so the state changes with each
    // result.
    std::array<std::uint8_t, 16> IterationState() override { return {static_cast<std::uint8_t>(next_)}; }
    std::string DescribeParseFailure() override { return Describe(); }
    std::string DescribeConversionFailure() override { return Describe(); }
    std::string DescribeEvaluationFailure() override { return Describe(); }

   private:
    static std::string Describe() {
      try {
        // Rethrows the exception being handled to get at its text, so the Describe functions may
        // be called only from inside a catch block.
        throw;
      } catch (const Failure& f) {
        return f.text;
      }
    }
    ScriptedContext& context_;
    std::string type_;
    std::vector<std::string> results_;
    std::size_t next_ = 0;
  };
};

std::vector<std::string> Texts(const RelevanceStrings& result) {
  std::vector<std::string> texts;
  for (const auto& v : result.values) texts.emplace_back(v.begin(), v.Size());
  return texts;
}

TEST(RelevanceStrings, ResultsInOrderAndConversions) {
  ScriptedContext context;
  EXPECT_EQ(Texts(EvaluateRelevanceToStrings(context, "string:a,b,c", "html")), (std::vector<std::string>{"a", "b", "c"}));
  // The result is cast to the requested type first and then to string for reading.
  EXPECT_EQ(context.conversions, (std::vector<std::string>{"string>html", "html>string"}));
  context.conversions.clear();
  EXPECT_TRUE(EvaluateRelevanceToStrings(context, "html:", "html").values.empty());
  EXPECT_EQ(context.conversions, (std::vector<std::string>{"html>string"}));  // not to html again
  context.conversions.clear();
  // No direct cast from integer to html: through "string".
  EXPECT_EQ(Texts(EvaluateRelevanceToStrings(context, "integer:5", "html")), (std::vector<std::string>{"5"}));
  // The direct cast to html failed and left no entry; the detour through string takes its place.
  EXPECT_EQ(context.conversions, (std::vector<std::string>{"integer>string", "string>html", "html>string"}));
}

TEST(RelevanceStrings, EveryFailureIsOneErrorClass) {
  ScriptedContext context;
  // One failure for each stage: parsing, casting, and the second of two results.
  for (const char* expression : {"no colon", "boolean:true", "string:a,fail"}) {
    try {
      EvaluateRelevanceToStrings(context, expression, "html");
      ADD_FAILURE() << expression;
    } catch (const RelevanceStringEvaluationError& error) {
      EXPECT_FALSE(error.GetMessage().IsEmpty()) << expression;
    }
  }
}

TEST(RelevanceStrings, PageErrorTextIsEscaped) {
  ScriptedContext context;
  std::string page;
  WriteRelevanceIntoPage(context, "string:<i>x</i>,y", page);
  // Results go in one after another with no separator and no escaping.
  EXPECT_EQ(page, "<i>x</i>y");  // results are html already
  page.clear();
  WriteRelevanceIntoPage(context, "string:fail", page);
  // The error does not leave the function. Its text is set in angle brackets, and the brackets are
  // escaped together with the <b> inside it.
  EXPECT_EQ(page, "&lt;Singular expression refers to nonexistent object &lt;b&gt;&gt;");
  EXPECT_EQ(EscapeHTML("a&b\"c'd"), "a&amp;b&quot;c&#39;d");
}

// The check before each result may end the page: what came before it stays written.
TEST(RelevanceStrings, TheCheckBeforeEachResultMayEndThePage) {
  struct Ended {};
  static int checks;
  // The counter is static so that the lambda can use it without a capture; it is set here because
  // it keeps its value if the test runs again.
  checks = 0;
  const auto secondEnds = [] {
    if (++checks == 2) throw Ended();
  };
  ScriptedContext context;
  std::string page = "<p>";
  EXPECT_THROW(WriteRelevanceIntoPage(context, "string:a,b,c", page, secondEnds), Ended);
  // The first check passes and a is written; the second throws before b. The foreign exception
  // goes through to the caller and is not turned into error text on the page.
  EXPECT_EQ(page, "<p>a");
  EXPECT_EQ(checks, 2);
}

}  // namespace
