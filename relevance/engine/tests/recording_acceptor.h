// A lexeme acceptor that writes every lexeme and report as one short text, for the tests.
#pragma once

#include <string>
#include <vector>

#include "relevance/engine/guard_lexer.h"

// Writes the symbol with its operator details in parentheses, such as "(6 op8 swap)"; the dynamic
// type of the action decides which details appear.
std::string DescribeAction(const GuardParsingAction* action);
std::string NumeralText(NumeralValue v);

class RecordingAcceptor : public GuardLexemeAcceptor {
 public:
  // Lexemes and reports in order of arrival; Begin empties the list, so it holds one text at a
  // time.
  std::vector<std::string> lexemes;

  void AcceptPhrase(const GuardParsingAction* action) override { lexemes.push_back(DescribeAction(action)); }
  // Phrases and names come without a position, so neither they nor their length reports show one.
  // The bytes are copied into the list, which therefore does not depend on the lexer's buffer.
  void AcceptName(UText name) override { lexemes.push_back("name:" + name.ToStdString()); }
  void ReportPhraseTooLong() override { lexemes.push_back("PhraseTooLong"); }
  void ReportWordTooLong() override { lexemes.push_back("WordTooLong"); }
  void AcceptOperator(LexemePosition p, const GuardParsingAction* action) override {
    lexemes.push_back("op" + At(p) + DescribeAction(action));
  }
  void ReportInvalidOperator(LexemePosition p) override { lexemes.push_back("InvalidOperator" + At(p)); }
  void AcceptString(LexemePosition p, UText bytes) override { lexemes.push_back("str" + At(p) + bytes.ToStdString()); }
  void ReportStringConstantTooLong(LexemePosition p) override { lexemes.push_back("StringConstantTooLong" + At(p)); }
  void ReportUnfinishedStringConstant(LexemePosition p) override {
    lexemes.push_back("UnfinishedStringConstant" + At(p));
  }
  void ReportStringEncodingError(LexemePosition p) override { lexemes.push_back("StringEncodingError" + At(p)); }
  void AcceptNumeral(LexemePosition p, NumeralValue v) override { lexemes.push_back("num" + At(p) + NumeralText(v)); }
  void ReportIntegerConstantTooLarge(LexemePosition p) override { lexemes.push_back("IntegerConstantTooLarge" + At(p)); }
  // The byte is written as a number, 195 for 0xC3, which keeps the list readable for bytes that
  // are no character by themselves.
  void ReportUnexpectedCharacter(LexemePosition p, unsigned char c) override {
    lexemes.push_back("UnexpectedCharacter" + At(p) + std::to_string(c));
  }
  void ReportUnfinishedComment(LexemePosition p) override { lexemes.push_back("UnfinishedComment" + At(p)); }
  void Begin() override { lexemes.clear(); }
  void End(std::uint32_t count) override { lexemes.push_back("end:" + std::to_string(count)); }

 private:
  // The end is excluded: a single byte at offset 0 gives "[0,1]:".
  static std::string At(LexemePosition p) { return "[" + std::to_string(p.start) + "," + std::to_string(p.end) + "]:"; }
};

// Lexes `text` cut into pieces of `pieceSize` bytes (0: the whole text at once).
std::vector<std::string> LexText(const std::string& text, std::size_t pieceSize = 0);
