// Binding of arguments to a key format text and expansion of an effective text.
#include "text/format/format_message.h"

#include <algorithm>
#include <string>

void FormatWithArguments(UText key, std::span<const UText> arguments, std::span<FormatBinding> slots) {
  auto argument = arguments.begin();
  auto slot = slots.begin();
  for (FormatParser parser(key); !parser.AtEnd(); parser.Advance()) {
    if (!parser.isPlaceholder) continue;
    UText name = parser.Piece();
    FormatVariableName::Check(name);
    if (FormatVariableName::IsEscape(name)) continue;
    if (argument == arguments.end() || slot == slots.end()) throw TooManyFormatArguments();
    *slot++ = {name, *argument++};
  }
  if (argument != arguments.end() || slot != slots.end()) throw TooFewFormatArguments();
  std::sort(slots.begin(), slots.end(), FormatBindingLess);
}

AutoUString<UTF8> CompileFormatTextCore(FormatParser& parser, std::span<const FormatBinding> bindings,
                                        const char* end) {
  std::string out;
  while (parser.current != end) {
    UText piece = ResolveFormatPiece(parser, bindings);
    out.append(piece.begin, piece.Length());
    parser.Advance();
  }
  return AutoUString<UTF8>(UText(out));
}
