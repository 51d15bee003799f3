#include "text/format/format_message.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Str(const AutoUString<UTF8>& s) { return s.AsUText().ToStdString(); }

TEST(FormatTemplate, ChainedBindingExpandsThreeArguments) {
  const UText format("HTTPS server bound to {addr} on port {port} uses the following TLS ciphers: {chipers}");
  const AutoUString<UTF8> port(UText("52311"));
  const auto message = StartFormatTemplate(format, UText("127.0.0.1")).Bind(port).Bind(UText("A B"));
  static_assert(std::is_same_v<decltype(message), const FormatTemplate<3>>);
  EXPECT_EQ(Str(message.Expand()),
            "HTTPS server bound to 127.0.0.1 on port 52311 uses the following TLS ciphers: A B");
  // Binding copies ranges only: the template still points at the caller's texts.
  EXPECT_EQ(message.arguments[1].begin, port.begin());
  EXPECT_EQ(message.key.begin, format.begin);
}

TEST(FormatTemplate, ArgumentsBindInOrderWhateverTheirNames) {
  // Bound left to right, expanded by name: the names need not be in order.
  const auto message = StartFormatTemplate(UText("{z}-{a}-{m}"), UText("1")).Bind(UText("2")).Bind(UText("3"));
  EXPECT_EQ(Str(message.Expand()), "1-2-3");
}

TEST(FormatTemplate, PlaceholderCountMustMatchThreeArguments) {
  struct Case {
    const char* format;
    bool tooMany;
  } cases[] = {
      {"{a} and {b}", false},
      {"{a}", false},
      {"no placeholder", false},
      {"{a}{b}{c}{d}", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    const auto message = StartFormatTemplate(UText(c.format), UText("1")).Bind(UText("2")).Bind(UText("3"));
    if (c.tooMany)
      EXPECT_THROW(message.Expand(), TooManyFormatArguments);
    else
      EXPECT_THROW(message.Expand(), TooFewFormatArguments);
  }
}

TEST(FormatTemplate, EscapeVariablesTakeNoArgument) {
  const auto message =
      StartFormatTemplate(UText("{_obrace}x{_cbrace} {a}{_crlf}{b}{_tab}{c}"), UText("1")).Bind(UText("2")).Bind(UText("3"));
  EXPECT_EQ(Str(message.Expand()), "{x} 1\r\n2\t3");
}

TEST(FormatTemplate, MalformedFormatTextsFail) {
  const auto bind = [](const char* format) {
    return StartFormatTemplate(UText(format), UText("1")).Bind(UText("2")).Bind(UText("3"));
  };
  EXPECT_THROW(bind("{a}{b}{}").Expand(), ImproperFormatVariableName);
  EXPECT_THROW(bind("{a}{b}{c").Expand(), BadFormatStringError);
}

TEST(FormatTemplate, OneAndTwoArgumentTemplatesExpandToo) {
  const auto one = StartFormatTemplate(UText("NewCommandArrived {c}"), UText("9"));
  EXPECT_EQ(Str(one.Expand()), "NewCommandArrived 9");
  const auto two = StartFormatTemplate(UText("{msg} -- {ip}"), UText("refused")).Bind(UText("::1"));
  EXPECT_EQ(Str(two.Expand()), "refused -- ::1");
  EXPECT_THROW(one.Bind(UText("x")).Expand(), TooFewFormatArguments);
}

}  // namespace
