// The texts of the inspector failures as the failures themselves give them, and as an
// evaluation that meets them reports them.
#include <gtest/gtest.h>

#include <string>

#include "relevance/engine/inspector_defined_error.h"
#include "relevance/types/tests/evaluation_support.h"
#include "text/charset/client_transcode.h"
#include "text/strings/binary_string_errors.h"

TEST(InspectorInternalError, TextNamesFileAndLine) {
  struct Case {
    const char* file;
    std::int32_t line;
    const char* text;
  } cases[] = {
      {"u", 0, "Inspector internal error (file: u line: 0)"},
      {"", 12, "Inspector internal error (file:  line: 12)"},
      {"hex.cpp", -3, "Inspector internal error (file: hex.cpp line: -3)"},
  };
  for (const Case& c : cases) {
    const InspectorInternalError failure(c.file, c.line);
    EXPECT_EQ(failure.GetErrorText().ToStdString(), c.text);
    EXPECT_EQ(failure.GetErrorText().Length(), std::strlen(c.text));
    const InspectorDefinedError& base = failure;
    EXPECT_EQ(base.GetErrorText().ToStdString(), c.text);
  }
}

TEST(NotValidHEX, PlainAndDetailedForms) {
  const NotValidHEX plain;
  EXPECT_FALSE(plain.detailed);
  EXPECT_EQ(plain.GetMessage().ToStdString(), "Input is not valid hexadecimal.");
  const NotValidHEX detailed(UText("cause"));
  EXPECT_TRUE(detailed.detailed);
  EXPECT_EQ(detailed.GetMessage().ToStdString(), "cause");
}

// Bytes that are not text in the content encoding fail "hexadecimal string" with the detail of
// the conversion; other encodings read the same bytes as other text.
TEST(NotValidHEX, BytesThatAreNoTextInTheContentEncoding) {
  const IANANamedTextEncoding saved = QvfTextEncoding();
  // A byte that starts no character is malformed; a character the bytes end inside is cut off.
  const struct {
    const char* text;
    const char* code;
  } cases[] = {{"hexadecimal string \"ff\"", "U_ILLEGAL_CHAR_FOUND"},
               {"hexadecimal string \"41c3\"", "U_TRUNCATED_CHAR_FOUND"}};
  for (const auto& [text, code] : cases) {
    CompiledGuardPtr guard(CompiledGuard::Create(nullptr));
    try {
      guard->Restart();
      guard->Parse(UText(text));
      guard->EndParse();
      guard->First();
      ADD_FAILURE() << text << " gave a value";
    } catch (const NotValidHEX& failure) {
      EXPECT_TRUE(failure.detailed) << text;
      EXPECT_NE(failure.Detail().ToStdString().find(code), std::string::npos) << text << ": " << failure.Detail().ToStdString();
    }
  }
  QvfTextEncoding() = IANANamedTextEncoding("ISO-8859-1");
  EXPECT_EQ(Evaluate("hexadecimal string \"e9\""), "string: é");
  EXPECT_EQ(Evaluate("\"é\" as hexadecimal"), "string: e9");
  EXPECT_EQ(Evaluate("base64 encode \"é\""), "string: 6Q==");
  EXPECT_EQ(Evaluate("base64 decode \"6Q==\""), "string: é");
  QvfTextEncoding() = saved;
}
