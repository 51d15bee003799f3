// Scanning of format texts and the name lookups of the message formatter.
#include "text/format/format_parser.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/ascii.h"

namespace {

const char* FindByte(const char* from, const char* end, char c) {
  if (from >= end) return end;
  const void* found = std::memchr(from, c, static_cast<std::size_t>(end - from));
  return found ? static_cast<const char*>(found) : end;
}

}  // namespace

bool FormatBindingLess(const FormatBinding& a, const FormatBinding& b) {
  int byName = UText::Compare(a.name, b.name);
  if (byName != 0) return byName < 0;
  return UText::Compare(a.value, b.value) < 0;
}

void FormatParser::Next() {
  if (current == textEnd) {
    isPlaceholder = false;
    pieceBegin = pieceEnd = nullptr;
    next = current;
    return;
  }
  const char* brace = FindByte(current, textEnd, '{');
  if (brace != current) {
    isPlaceholder = false;
    pieceBegin = current;
    pieceEnd = brace;
    next = brace;
    return;
  }
  const char* close = FindByte(current + 1, textEnd, '}');
  if (close == textEnd) throw BadFormatStringError();
  isPlaceholder = true;
  pieceBegin = current + 1;
  pieceEnd = close;
  next = close + 1;
}

bool FormatVariableName::IsEscape(UText name) {
  if (name.IsEmpty()) throw ImproperFormatVariableName();
  return *name.begin == '_';
}

void FormatVariableName::Check(UText name) {
  if (IsEscape(name)) {
    LookupFormatVariable(name, FormatEscapeVariables());
    return;
  }
  // The first byte is left unchecked: every ordinary name of the system begins with a letter.
  if (!IdentifierCharacterSet().ContainsAll(UText(name.begin + 1, name.end).View())) throw ImproperFormatVariableName();
}

std::span<const FormatBinding> FormatEscapeVariables() {
  static const std::array<FormatBinding, 6> table = [] {
    std::array<FormatBinding, 6> t{{
        {"_obrace", "{"},
        {"_cbrace", "}"},
        {"_cr", "\r"},
        {"_crlf", "\r\n"},
        {"_lf", "\n"},
        {"_tab", "\t"},
    }};
    std::sort(t.begin(), t.end(), FormatBindingLess);
    return t;
  }();
  return table;
}

UText LookupFormatVariable(UText name, std::span<const FormatBinding> sortedBindings) {
  auto found = std::lower_bound(sortedBindings.begin(), sortedBindings.end(), FormatBinding{name, UText()},
                                FormatBindingLess);
  if (found == sortedBindings.end() || !UTextEquals(found->name, name)) throw UndefinedFormatVariable();
  return found->value;
}

UText ResolveFormatPlaceholder(UText name, std::span<const FormatBinding> bindings) {
  if (FormatVariableName::IsEscape(name)) return LookupFormatVariable(name, FormatEscapeVariables());
  return LookupFormatVariable(name, bindings);
}

UText ResolveFormatPiece(const FormatParser& parser, std::span<const FormatBinding> bindings) {
  if (!parser.isPlaceholder) return parser.Piece();
  return ResolveFormatPlaceholder(parser.Piece(), bindings);
}
