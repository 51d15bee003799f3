/*
 * Compiles an expression, casts its result to the wanted type and then to text, and collects the
 * texts or writes them into a page. Engine exceptions from parsing, casting and iterating are
 * caught at each stage and rethrown as one error type. The Describe calls sit inside the handlers
 * because they read the exception being handled.
 */
#include "xml/mime/relevance_strings.h"


namespace {

// Converts the result to `type` unless it already has that name; through "string" when no
// direct cast exists.
void ConvertTo(CompiledRelevance& compiled, const std::string& currentType, const char* type) {
  if (currentType == type) return;
  try {
    compiled.ConvertResultTo(type);
    return;
  } catch (...) {
    // No direct cast: the way through "string" follows.
  }
  try {
    compiled.ConvertResultTo("string");
    compiled.ConvertResultTo(type);
  } catch (...) {
    // Describes the failure on the way through "string"; the one from the direct cast was dropped
    // above.
    throw RelevanceStringEvaluationError(compiled.DescribeConversionFailure());
  }
}

}  // namespace

RelevanceStrings EvaluateRelevanceToStrings(RelevanceStringContext& context, const UText& expression, const char* typeName) {
  std::unique_ptr<CompiledRelevance> compiled = context.Create();
  std::string resultType;
  try {
    compiled->Parse(expression);
    resultType = compiled->ResultTypeName();
  } catch (...) {
    throw RelevanceStringEvaluationError(compiled->DescribeParseFailure());
  }
  // An empty type name asks for no conversion but the one to "string".
  const std::string requested = typeName && *typeName ? typeName : resultType;
  ConvertTo(*compiled, resultType, requested.c_str());
  // For an integer result and the type "html" the casts run integer, html, string; a result that
  // is already a string, with no type named, needs none.
  if (requested != "string") {
    try {
      compiled->ConvertResultTo("string");
    } catch (...) {
      throw RelevanceStringEvaluationError(compiled->DescribeConversionFailure());
    }
  }

  RelevanceStrings result;
  try {
    result.flag = compiled->Root();
    AutoUString<UTF8> text;
    while (compiled->NextResult(text)) result.values.push_back(text.Take());
    result.iterationState = compiled->IterationState();
  } catch (...) {
    // Texts read before the failure are given up, so the caller gets the complete list or an
    // error.
    result.values.clear();
    throw RelevanceStringEvaluationError(compiled->DescribeEvaluationFailure());
  }
  return result;
}

// Works in a single pass, so the ampersands it inserts are not escaped again: a<b becomes a&lt;b.
std::string EscapeHTML(UText text) {
  std::string escaped;
  escaped.reserve(text.Length());
  for (const char c : text.View()) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&#39;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

void WriteRelevanceIntoPage(RelevanceStringContext& context, UText expression, std::string& page,
                            void (*beforeEachResult)()) {
  try {
    // The whole evaluation finishes before the first append, so a failing expression leaves no
    // partial results on the page. The texts go in unescaped, being html already; only the error
    // message is escaped.
    const RelevanceStrings result = EvaluateRelevanceToStrings(context, expression, "html");
    for (const auto& value : result.values) {
      if (beforeEachResult) beforeEachResult();
      page.append(value.begin(), value.Size());
    }
  } catch (const RelevanceStringEvaluationError& error) {
    page += "&lt;";
    page += EscapeHTML(error.GetMessage());
    page += "&gt;";
  }
}
