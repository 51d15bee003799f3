// Evaluating one relevance expression to texts: the result converted to a named type and
// then to "string", one text per result. Every failure reaches the caller as
// RelevanceStringEvaluationError with the relevance error text. The evaluator itself lives
// in the relevance engine above this layer and comes in through RelevanceStringContext.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/exceptions/exception_pl.h"
#include "text/strings/auto_ustring.h"

struct RelevanceStringEvaluationError : ExceptionPL {
  using ExceptionPL::ExceptionPL;
};

// One compiled expression, as the engine offers it. The Describe operations are called
// inside a handler and give the relevance error text of the exception being handled.
class CompiledRelevance {
 public:
  virtual ~CompiledRelevance() = default;
  // Parses and type-checks; throws the engine's failure.
  virtual void Parse(UText expression) = 0;
  virtual std::string ResultTypeName() = 0;
  // Casts the result to `type`; throws the engine's failure when there is no such cast.
  virtual void ConvertResultTo(const char* type) = 0;
  virtual std::uint8_t Root() = 0;
  // The next result's text, false after the last; throws the engine's evaluation failure.
  virtual bool NextResult(AutoUString<UTF8>& text) = 0;
  virtual std::array<std::uint8_t, 16> IterationState() = 0;

  virtual std::string DescribeParseFailure() = 0;
  virtual std::string DescribeConversionFailure() = 0;
  virtual std::string DescribeEvaluationFailure() = 0;
};

// The evaluation context: makes compiled expressions bound to it. Each call into the
// expression runs with the thread's engine context switched to this one.
class RelevanceStringContext {
 public:
  virtual ~RelevanceStringContext() = default;
  virtual std::unique_ptr<CompiledRelevance> Create() = 0;
};

struct RelevanceStrings {
  std::vector<AutoUString<UTF8>> values;
  std::uint8_t flag = 0;
  std::array<std::uint8_t, 16> iterationState{};
};

RelevanceStrings EvaluateRelevanceToStrings(RelevanceStringContext& context, const UText& expression, const char* typeName);

// Appends the texts of `expression` evaluated as "html" to a page; a failure is written
// instead as its error text, HTML-escaped, between "&lt;" and "&gt;". `beforeEachResult`, when
// given, runs before each text is appended and may throw to end the page.
void WriteRelevanceIntoPage(RelevanceStringContext& context, UText expression, std::string& page,
                            void (*beforeEachResult)() = nullptr);

// "&", "<", ">", '"' and "'" as character references.
std::string EscapeHTML(UText text);
