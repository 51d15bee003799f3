#include "text/format/format_message.h"
#include "text/strings/stream_transcoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

std::string Str(const AutoUString<UTF8>& s) { return s.AsUText().ToStdString(); }

// Binds `arguments` to `key`, expands `effective`.
std::string Expand(UText key, UText effective, std::vector<UText> arguments) {
  std::vector<FormatBinding> slots(arguments.size());
  FormatWithArguments(key, arguments, slots);
  FormatParser parser(effective);
  return Str(CompileFormatTextCore(parser, slots, effective.end));
}

TEST(FormatMessage, LiteralsAndEscapes) {
  EXPECT_EQ(Str(FormatText("")), "");
  EXPECT_EQ(Str(FormatText("a}b")), "a}b");
  EXPECT_EQ(Str(FormatText("{_obrace}x{_cbrace}")), "{x}");
  EXPECT_EQ(Str(FormatText("{_crlf}")), "\r\n");
  EXPECT_EQ(Str(FormatText("{_cr}{_lf}{_tab}")), "\r\n\t");
  EXPECT_EQ(Str(FormatText("Client shutdown ({r})", UText("normal"))), "Client shutdown (normal)");
}

TEST(FormatMessage, MalformedKeyTexts) {
  EXPECT_THROW(FormatText("abc{"), BadFormatStringError);
  EXPECT_THROW(FormatText("{}"), ImproperFormatVariableName);
  EXPECT_THROW(FormatText("{_nl}"), UndefinedFormatVariable);
  EXPECT_THROW(FormatText("{a-b}", UText("1")), ImproperFormatVariableName);
  EXPECT_EQ(Str(FormatText("{relay2_x}", UText("r"))), "r");
}

TEST(FormatMessage, ArgumentCounts) {
  EXPECT_THROW(FormatText("", UText("1")), TooFewFormatArguments);
  EXPECT_THROW(FormatText("{a}{b}", UText("1")), TooManyFormatArguments);
  EXPECT_THROW(FormatText("{a}{b}", UText("1"), UText("2"), UText("3")), TooFewFormatArguments);
  EXPECT_THROW(FormatText("{a}"), TooManyFormatArguments);
  // Escape placeholders take no argument.
  EXPECT_THROW(FormatText("{_lf}", UText("1")), TooFewFormatArguments);
  // Binding slots count too.
  UText arguments[] = {"1"};
  FormatBinding slots[2];
  EXPECT_THROW(FormatWithArguments("{a}", arguments, slots), TooFewFormatArguments);
  EXPECT_THROW(FormatWithArguments("{a}{b}", std::vector<UText>{"1", "2"}, std::span<FormatBinding>(slots, 1)),
               TooManyFormatArguments);
}

TEST(FormatMessage, EffectiveTextGoesByName) {
  EXPECT_EQ(Expand("{a}{b}", "{b}-{a}", {"1", "2"}), "2-1");
  EXPECT_EQ(Expand("{a}{b}", "{a}{a}", {"1", "2"}), "11");
  EXPECT_THROW(Expand("{a}{b}", "{c}", {"1", "2"}), UndefinedFormatVariable);
  EXPECT_THROW(Expand("{a}", "{a", {"1"}), BadFormatStringError);
  EXPECT_THROW(Expand("{a}", "{}", {"1"}), ImproperFormatVariableName);
  // The effective text's names are not checked for their characters.
  EXPECT_THROW(Expand("{a}", "{a-b}", {"1"}), UndefinedFormatVariable);
  // A name bound twice yields the value that sorts first, for each occurrence.
  EXPECT_EQ(Expand("{d}{x}{d}", "{d}{x}{d}", {"b", "x", "a"}), "axa");
  // Through FormatTemplate directly.
  FormatTemplate<2> message{"{a}{b}", "[{b}|{a}]", {UText("1"), UText("2")}};
  EXPECT_EQ(Str(FormatMessage(message)), "[2|1]");
}

TEST(FormatMessage, ResultStorageAtTheInlineLimit) {
  std::string exactly64(64, 'x'), over(65, 'y');
  AutoUString<UTF8> inlined = FormatText("{v}", UText(exactly64));
  EXPECT_TRUE(inlined.IsInline());
  EXPECT_EQ(inlined.Capacity(), 64u);
  AutoUString<UTF8> heap = FormatText("{v}", UText(over));
  EXPECT_FALSE(heap.IsInline());
  EXPECT_EQ(heap.Capacity(), 65u);
  EXPECT_EQ(Str(heap), over);
}

TEST(FormatMessage, ExpansionThroughOverrides) {
  FormatOverrideTable table("{date} {time}\t{time} {date}", "");
  auto context = FormatOverrideContext::CreateEmpty();
  FormatOverrideScope scope(table, *context);
  auto texts = FormatWithOverrides("{date} {time}", "{date} {time}", *context);
  EXPECT_EQ(Str(FormatText(texts, UText("D"), UText("T"))), "T D");
}

TEST(ArgumentRenderers, DecimalTexts) {
  EXPECT_EQ(Str(UInt64ToAutoUString(0)), "0");
  EXPECT_EQ(Str(UInt64ToAutoUString(std::numeric_limits<std::uint64_t>::max())), "18446744073709551615");
  EXPECT_EQ(Str(Int64ToAutoUString(-42)), "-42");
  EXPECT_EQ(Str(Int64ToAutoUString(std::numeric_limits<std::int64_t>::min())), "-9223372036854775808");
  EXPECT_EQ(Str(Int64ToAutoUString(std::numeric_limits<std::int64_t>::max())), "9223372036854775807");
  EXPECT_EQ(Str(UInt64ToText(1234567890)), "1234567890");
  EXPECT_EQ(Str(AsciiToAutoUString("plain ascii")), "plain ascii");
  EXPECT_THROW(AsciiToAutoUString("caf\xC3\xA9"), InvalidTextEncoding);
}

}  // namespace
