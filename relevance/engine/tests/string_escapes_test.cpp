/*
 * Checks how percent escapes in string constants decode under several content character sets. The
 * table test sends each constant through GuardLexer in pieces of different sizes and compares what
 * RecordingAcceptor noted; the other tests call DecodeStringEscapes directly to tell its outcomes
 * apart. The character set is a shared setting, so a ContentEncoding must be alive while the text
 * is decoded.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recording_acceptor.h"
#include "relevance/engine/string_escapes.h"
#include "text/charset/client_transcode.h"

namespace {

// Sets the content character set for one test and puts the previous one back.
class ContentEncoding {
 public:
  // The old setting is saved in the initializer, before the body overwrites it.
  explicit ContentEncoding(const char* name) : previous_(QvfTextEncoding()) {
    QvfTextEncoding() = IANANamedTextEncoding(name);
  }
  ~ContentEncoding() { QvfTextEncoding() = previous_; }

 private:
  IANANamedTextEncoding previous_;
};

// `piece` must not be zero, or the loop would never advance.
std::vector<std::string> Lex(const std::string& text, std::size_t piece) {
  RecordingAcceptor acceptor;
  GuardLexer lexer(&acceptor);
  lexer.Reset();
  for (std::size_t i = 0; i < text.size(); i += piece) lexer.Receive(UText(text.data() + i, std::min(piece, text.size() - i)));
  lexer.End();
  acceptor.lexemes.pop_back();  // "end:N"
  return acceptor.lexemes;
}

struct EscapeCase {
  const char* content;
  std::string text;
  std::string lexeme;
};

// Escapes are bytes of the content character set, delivered as UTF-8.
TEST(StringEscapes, DecodeFromTheContentCharacterSet) {
  const std::vector<EscapeCase> cases{
      {"ISO-8859-1", "\"caf%e9\"", "str[0,8]:caf\xc3\xa9"},
      {"ISO-8859-1", "\"%41%ff\"", "str[0,8]:A\xc3\xbf"},
      {"windows-1252", "\"%80\"", "str[0,5]:\xe2\x82\xac"},
      {"Shift_JIS", "\"%82%a0%41\"", "str[0,11]:\xe3\x81\x82" "A"},
      // The escapes stop inside a character: the next raw byte completes it.
      {"Shift_JIS", "\"%82\xa0z\"", "str[0,7]:\xe3\x81\x82z"},
      {"Shift_JIS", "\"%82\"", "StringEncodingError[1,4]:"},
      {"Shift_JIS", "\"%82%\"", "StringEncodingError[1,5]:"},
      {"US-ASCII", "\"%41%42\"", "str[0,8]:AB"},
      {"US-ASCII", "\"%c3%a9\"", "StringEncodingError[1,7]:"},
      {"UTF-8", "\"%c3%a9\"", "str[0,8]:\xc3\xa9"},
      {"UTF-8", "\"%c3\xa9\"", "str[0,6]:\xc3\xa9"},
      {"UTF-8", "\"%e9\"", "StringEncodingError[1,4]:"},
      {"UTF-8", "\"%ed%a0%80\"", "StringEncodingError[1,10]:"},
  };
  for (const EscapeCase& c : cases) {
    ContentEncoding content(c.content);
    // Pieces of 1 and 2 bytes split an escape such as "%82" between calls, while 64 is longer than
    // every text in the table and delivers it whole. The lexeme must be the same each time.
    for (std::size_t piece : {1, 2, 64}) {
      const std::vector<std::string> lexemes = Lex(c.text, piece);
      ASSERT_EQ(lexemes.size(), 1u) << c.content << " " << c.text;
      EXPECT_EQ(lexemes[0], c.lexeme) << c.content << " " << c.text << " / " << piece;
    }
  }
}

TEST(StringEscapes, TruncationIsToldApartFromInvalidBytes) {
  ContentEncoding content("Shift_JIS");
  std::string out;
  EXPECT_EQ(DecodeStringEscapes(UText("%82"), out), EscapeDecoding::Truncated);
  // The escape gives the lead byte 82 and the raw byte a0 completes the character, so the same
  // start that was truncated above now decodes.
  EXPECT_EQ(DecodeStringEscapes(UText("%82\xa0"), out), EscapeDecoding::Decoded);
  EXPECT_EQ(out, "\xe3\x81\x82");
  // Nested inside the Shift_JIS setting: the later object is destroyed first, so the two restore
  // in the right order.
  ContentEncoding ascii("US-ASCII");
  EXPECT_EQ(DecodeStringEscapes(UText("%80"), out), EscapeDecoding::Invalid);
  // The failed call has left the earlier result in `out` untouched.
  EXPECT_EQ(out, "\xe3\x81\x82");
}

TEST(StringEscapes, ContentSetWithoutAConverterDecodesNothing) {
  ContentEncoding content("no-such-charset");
  std::string out;
  // Even an escape for a plain ASCII letter is refused when the set has no converter.
  EXPECT_EQ(DecodeStringEscapes(UText("%41"), out), EscapeDecoding::Invalid);
  EXPECT_TRUE(out.empty());
}

}  // namespace
