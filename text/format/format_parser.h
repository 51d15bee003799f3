// The pieces of a format text: literal runs and {name} placeholders, the name rules, the six
// escape variables and the lookup of a name in a sorted binding table. Binding and expansion
// (format_message.h) and the relevance format inspector walk texts with these.
#pragma once

#include <span>

#include "platform/exceptions/debuggable_exception.h"
#include "platform/text_range.h"

// A "{" has no "}" after it.
struct BadFormatStringError : DebuggableException {};
// A placeholder name is empty, or an ordinary name of a key text holds a byte other than a
// letter, digit or "_" after its first.
struct ImproperFormatVariableName : DebuggableException {};
// An escape name is not one of the six, or a name has no binding.
struct UndefinedFormatVariable : DebuggableException {};
// The key text has more ordinary placeholders than there are arguments.
struct TooManyFormatArguments : DebuggableException {};
// Arguments or binding slots are left over after the key text is walked.
struct TooFewFormatArguments : DebuggableException {};

// One placeholder name with the text it stands for; both point into the caller's texts.
struct FormatBinding {
  UText name;
  UText value;
};

// Name first, then value; bytes compare unsigned, a proper prefix sorts first.
bool FormatBindingLess(const FormatBinding& a, const FormatBinding& b);

// A walk over one format text. Start with FormatParser(text) (which computes the first piece)
// and go on with Advance() until AtEnd().
struct FormatParser {
  const char* textBegin = nullptr;
  const char* textEnd = nullptr;
  const char* current = nullptr;
  const char* next = nullptr;
  bool isPlaceholder = false;
  // The literal bytes, or a placeholder's name without its braces; null at the end.
  const char* pieceBegin = nullptr;
  const char* pieceEnd = nullptr;

  explicit FormatParser(UText text) : textBegin(text.begin), textEnd(text.end), current(text.begin) { Next(); }

  // Computes the piece at `current` and where the one after it starts.
  void Next();
  void Advance() {
    current = next;
    Next();
  }
  bool AtEnd() const { return current == textEnd; }
  UText Piece() const { return UText(pieceBegin, pieceEnd); }
};

namespace FormatVariableName {
// True when the name begins with "_"; an empty name raises ImproperFormatVariableName.
bool IsEscape(UText name);
// The check made while binding a key text.
void Check(UText name);
}  // namespace FormatVariableName

// The six escape variables (_cbrace _cr _crlf _lf _obrace _tab), sorted by name.
std::span<const FormatBinding> FormatEscapeVariables();

// The value of the first binding, in sorted order, whose name is exactly `name`.
UText LookupFormatVariable(UText name, std::span<const FormatBinding> sortedBindings);
// Escape names resolve in the escape table, other names in `bindings`.
UText ResolveFormatPlaceholder(UText name, std::span<const FormatBinding> bindings);
// The literal bytes of a literal piece, or the value of a placeholder.
UText ResolveFormatPiece(const FormatParser& parser, std::span<const FormatBinding> bindings);
