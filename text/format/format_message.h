// The message formatter: binds argument texts to the placeholders of a key format text by
// position, then expands an effective text (the key itself or its override) by name. Every
// log line and error text of the system is written through it. Works on UTF-8 bytes and
// consults no locale. Also the renderers that turn numbers into argument texts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/text_range.h"
#include "text/format/format_overrides.h"
#include "text/format/format_parser.h"
#include "text/strings/auto_ustring.h"

template <std::size_t N>
struct FormatTemplate;

template <std::size_t N>
AutoUString<UTF8> FormatMessage(const FormatTemplate<N>& message);

// One message: the key text as written in the code, the text to expand (the key or its
// replacement) and the arguments in the order of the key's placeholders. Owns nothing.
// Messages are built by chaining: start with one argument, Bind the next ones, Expand.
template <std::size_t N>
struct FormatTemplate {
  UText key;
  UText effective;
  std::array<UText, N> arguments;

  // The same ranges with `argument` after the others; nothing is copied but ranges.
  FormatTemplate<N + 1> Bind(UText argument) const {
    FormatTemplate<N + 1> bound{key, effective, {}};
    for (std::size_t i = 0; i < N; ++i) bound.arguments[i] = arguments[i];
    bound.arguments[N] = argument;
    return bound;
  }
  FormatTemplate<N + 1> Bind(const AutoUString<UTF8>& argument) const { return Bind(argument.AsUText()); }
  AutoUString<UTF8> Expand() const { return FormatMessage(*this); }
};

// A message whose key text is also the text expanded, with its first argument.
inline FormatTemplate<1> StartFormatTemplate(UText format, UText argument) { return {format, format, {argument}}; }

// Pairs the ordinary placeholders of `key` with `arguments` in order, filling `slots`, then
// sorts the slots by name and value. Validates the key text fully.
void FormatWithArguments(UText key, std::span<const UText> arguments, std::span<FormatBinding> slots);

// Writes out the walk of `parser` (already at its first piece) up to `end`.
AutoUString<UTF8> CompileFormatTextCore(FormatParser& parser, std::span<const FormatBinding> bindings,
                                        const char* end);

template <std::size_t N>
AutoUString<UTF8> CompileFormatText(UText effective, const std::array<FormatBinding, N>& bindings) {
  FormatParser parser(effective);
  return CompileFormatTextCore(parser, std::span<const FormatBinding>(bindings.data(), N), effective.end);
}

template <std::size_t N>
AutoUString<UTF8> FormatMessage(const FormatTemplate<N>& message) {
  std::array<FormatBinding, N> bindings{};
  FormatWithArguments(message.key, std::span<const UText>(message.arguments.data(), N), bindings);
  return CompileFormatText<N>(message.effective, bindings);
}

inline UText FormatArgumentText(UText text) { return text; }
inline UText FormatArgumentText(const AutoUString<UTF8>& text) { return text.AsUText(); }

// Formats `texts.effective` with arguments bound to the placeholders of `texts.key`.
template <typename... Arguments>
AutoUString<UTF8> FormatText(FormatKeyAndEffective texts, const Arguments&... arguments) {
  return FormatMessage(FormatTemplate<sizeof...(Arguments)>{texts.key, texts.effective,
                                                            {FormatArgumentText(arguments)...}});
}
// The key text is also the text expanded (the case of nearly every message).
template <typename... Arguments>
AutoUString<UTF8> FormatText(UText key, const Arguments&... arguments) {
  return FormatText(FormatKeyAndEffective{key, key}, arguments...);
}

// Decimal digits, no grouping, no leading zeros.
AutoUString<UTF8> UInt64ToAutoUString(std::uint64_t value);
AutoUString<UTF8> Int64ToAutoUString(std::int64_t value);
AutoUString<UTF8> UInt64ToText(std::uint64_t value);
// US-ASCII to UTF-8; a byte of 128 or more raises InvalidTextEncoding.
AutoUString<UTF8> AsciiToAutoUString(UText ascii);
