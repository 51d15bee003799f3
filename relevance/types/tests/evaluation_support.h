// Evaluates relevance text through a compiled expression against the process's registry and
// writes the outcome as "type: value; value" or "Error: ClassName".
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "relevance/engine/compiled_guard.h"
#include "relevance/engine/guard_lexemes.h"
#include "relevance/engine/inspector_defined_error.h"
#include "relevance/types/value_text.h"

inline std::string ErrorName(const std::exception& e) {
  const char* name = e.what();
  while (std::isdigit(static_cast<unsigned char>(*name))) ++name;
  return std::string("Error: ") + name;
}

inline std::string Evaluate(CompiledGuard& guard, const std::string& text) {
  try {
    guard.Restart();
    guard.Parse(UText(text));
    guard.EndParse();
    std::string out = guard.ResultTypeName().ToStdString() + ":";
    const char* separator = " ";
    for (const void* v = guard.First(); v; v = guard.Next()) {
      out += separator + ValueText(guard.ResultType(), v);
      separator = "; ";
      if (!guard.IsPlural()) {
        guard.Next();
        break;
      }
    }
    return out;
  } catch (const std::exception& e) {
    return ErrorName(e);
  }
}

inline std::string Evaluate(const std::string& text) {
  CompiledGuardPtr guard(CompiledGuard::Create(nullptr));
  return Evaluate(*guard, text);
}

// A text as a relevance string constant: quotes, percent signs and line breaks escaped.
inline std::string StringConstant(const std::string& text) { return GuardStringConstant(text); }

// The text of the inspector's own failure as the query tools report it; another failure as
// Evaluate names it, and "" when the evaluation does not fail.
inline std::string FailureText(const std::string& text) {
  CompiledGuardPtr guard(CompiledGuard::Create(nullptr));
  try {
    guard->Parse(UText(text));
    guard->EndParse();
    for (const void* v = guard->First(); v; v = guard->Next()) {
    }
  } catch (const InspectorDefinedError& failure) {
    return failure.GetErrorText().ToStdString();
  } catch (const std::exception& failure) {
    return ErrorName(failure);
  }
  return "";
}

// A table row: relevance text and the exact outcome Evaluate writes for it.
struct AnswerCase {
  std::string text;
  std::string answer;
};

// Evaluates every row with one compiled expression, restarted per row.
inline void CheckAnswers(const std::vector<AnswerCase>& cases) {
  CompiledGuardPtr guard(CompiledGuard::Create(nullptr));
  for (const AnswerCase& c : cases) EXPECT_EQ(Evaluate(*guard, c.text), c.answer) << c.text;
}
