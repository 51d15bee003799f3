/*
 * Turns lexer actions and numerals into the short texts that the tests compare, and runs a
 * complete lexing from Reset to End.
 */
#include "recording_acceptor.h"

std::string DescribeAction(const GuardParsingAction* action) {
  std::string text = "(" + std::to_string(action->symbol);
  if (const auto* op = dynamic_cast<const GuardOperatorAction*>(action)) {
    text += " op" + std::to_string(op->operatorIndex);
    if (op->swap) text += " swap";
    if (op->negate) text += " negate";
  }
  if (dynamic_cast<const GuardItAction*>(action)) text += " it";
  return text + ")";
}

std::string NumeralText(NumeralValue v) {
  if (v.IsZero()) return "0";
  std::string s;
  // Digits come out lowest first and are put in front: 42 gives "2", then "42". Zero would skip
  // the loop and yield an empty text, so it is handled above.
  while (!v.IsZero()) {
    s.insert(s.begin(), static_cast<char>('0' + UInt128::Modulo(v, 10).Low()));
    v = UInt128::Divide(v, 10);
  }
  return s;
}

std::vector<std::string> LexText(const std::string& text, std::size_t pieceSize) {
  RecordingAcceptor acceptor;
  GuardLexer lexer(&acceptor);
  lexer.Reset();
  if (pieceSize == 0) {
    lexer.Receive(text);
  } else {
    // The last piece is shortened to what remains of the text.
    for (std::size_t at = 0; at < text.size(); at += pieceSize) {
      lexer.Receive(UText(text.data() + at, std::min(pieceSize, text.size() - at)));
    }
  }
  lexer.End();
  return acceptor.lexemes;
}
