// QuestionGuard: what the question asker needs of a guard receiver: the clause protocol that
// compiles text arriving in pieces, and the compiled expression's conversion, answers and
// result type. Every call runs with the guard's engine context current.
#pragma once

#include <string>

#include "platform/text_range.h"

class Expression;

class QuestionGuard {
 public:
  virtual ~QuestionGuard() = default;
  virtual void Reset() = 0;
  virtual void Open() = 0;
  virtual void Receive(UText piece) = 0;
  virtual void Close() = 0;
  virtual void EndParse() = 0;
  virtual bool ParseOk() const = 0;
  virtual bool Opened() const = 0;
  // Requires the answers as text (the result converted to "string").
  virtual void ConvertResultToString() = 0;
  // The first and each next answer as UTF-8; false when there is none (more).
  virtual bool FirstAnswer(std::string& answer) = 0;
  virtual bool NextAnswer(std::string& answer) = 0;
  // The name of the parsed expression's result type.
  virtual std::string ResultTypeName() = 0;
  // The compiled expression's root, for an observer; null before a successful parse.
  virtual Expression* Root() = 0;
};

// The observer of compiled questions: Reset for each piece of question text, Visit with the
// root of each question that compiled and converted.
class InspectorExpressionVisitor {
 public:
  virtual ~InspectorExpressionVisitor() = default;
  virtual void Visit(Expression* root) = 0;
  virtual void Reset() {}
};
