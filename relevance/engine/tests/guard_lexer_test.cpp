/*
 * Runs texts through the GuardLexer and compares the lexemes, written as strings by a
 * RecordingAcceptor, with a table and with the lexer's limits. LexText resets a lexer, feeds it
 * the text whole or in pieces, ends it and returns the list, in which a final "end:N" carries the
 * byte count. The same table serves both ways of feeding, because where the input is cut must not
 * show in the result. Lexical errors are reported as lexemes and lexing goes on behind them; a
 * word that overruns the phrase buffer raises an exception instead.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/exceptions/debuggable_exception.h"
#include "recording_acceptor.h"

namespace {

using Lexemes = std::vector<std::string>;

// One text with the stream expected for it. The strings have the format of RecordingAcceptor: a
// number in parentheses is the action's symbol, opN its operator index, and [start,end] are byte
// offsets with the end excluded, counting quotes and escapes as written.
struct LexCase {
  std::string text;
  Lexemes expected;  // without the final "end:N"
};

// The lexeme streams of the language's typical texts and of every lexical error.
const std::vector<LexCase>& Cases() {
  static const std::vector<LexCase> cases{
      {"Name of It", {"name:name", "(13)", "(21 it)"}},
      {"name of it", {"name:name", "(13)", "(21 it)"}},
      {"last   modification\r\n\ttime of the file", {"name:last modification time", "(13)", "name:file"}},
      {"x is not equal to y", {"name:x", "(6 op6 negate)", "name:y"}},
      {"x is not y", {"name:x", "(6 op6 negate)", "name:y"}},
      {"x is greater y", {"name:x", "(6 op6)", "name:greater y"}},
      {"x is greater than or equal to y", {"name:x", "(6 op8 swap)", "name:y"}},
      {"x is not greater than y", {"name:x", "(6 op7 swap negate)", "name:y"}},
      {"x is less than or equal y", {"name:x", "(6 op7)", "(8)", "name:equal y"}},
      {"x is not contained by y", {"name:x", "(6 op11 swap negate)", "name:y"}},
      {"there does not exist x", {"(17)", "name:x"}},
      {"exists no file", {"(17)", "name:file"}},
      {"there exists x", {"(16)", "name:x"}},
      {"a b whose (it mod 2)", {"name:b", "(14)", "op[10,11]:(0)", "(21 it)", "(4 op4)", "num[18,19]:2", "op[19,20]:(1)"}},
      {"notes", {"name:notes"}},
      {"it's sha1", {"name:it's sha1"}},
      {"1sha", {"num[0,1]:1", "name:sha"}},
      {"file \"x\"", {"name:file", "str[5,8]:x"}},
      {"\"%41%42c\"", {"str[0,9]:ABc"}},
      {"\"%c3%a9\"", {"str[0,8]:\xc3\xa9"}},
      {"\"%c3\xa9\"", {"str[0,6]:\xc3\xa9"}},
      {"\"a\nb\" & \"\"", {"str[0,5]:a\nb", "op[6,7]:(4 op5)", "str[8,10]:"}},
      {"\"%2\"", {"StringEncodingError[1,3]:"}},
      {"\"%G1\" 1", {"StringEncodingError[1,2]:", "num[6,7]:1"}},
      {"\"%%\"", {"StringEncodingError[1,2]:"}},
      {"\"%ff\"", {"StringEncodingError[1,4]:"}},
      {"\"%c3\"", {"StringEncodingError[1,4]:"}},
      {"\"abc", {"UnfinishedStringConstant[0,4]:"}},
      {"\"ab%4", {"UnfinishedStringConstant[0,5]:"}},
      {"x/*x*/b", {"name:x", "name:b"}},
      {"x/*/b", {"name:x", "UnfinishedComment[1,5]:"}},
      {"x/**/b", {"name:x", "name:b"}},
      {"x/*x", {"name:x", "UnfinishedComment[1,4]:"}},
      {"x//b", {"name:x", "op[1,2]:(4 op3)", "op[2,3]:(4 op3)", "name:b"}},
      {"6/", {"num[0,1]:6", "op[1,2]:(4 op3)"}},
      {"x != y", {"name:x", "op[2,4]:(6 op6 negate)", "name:y"}},
      {"<=<> ==", {"op[0,2]:(6 op8)", "op[2,3]:(6 op7)", "op[3,4]:(6 op7 swap)", "op[5,6]:(6 op6)", "op[6,7]:(6 op6)"}},
      {"<>=", {"op[0,1]:(6 op7)", "op[1,3]:(6 op8 swap)"}},
      {"!", {"InvalidOperator[0,1]:"}},
      {"!x", {"InvalidOperator[0,1]:", "name:x"}},
      {"- 5", {"op[0,1]:(11)", "num[2,3]:5"}},
      {"#.", {"UnexpectedCharacter[0,1]:35", "UnexpectedCharacter[1,2]:46"}},
      {"\xc3\xa9", {"UnexpectedCharacter[0,1]:195", "UnexpectedCharacter[1,2]:169"}},
      // Around the last value that takes any digit within 64 bits, and past 64 bits.
      {"1844674407370955160", {"num[0,19]:1844674407370955160"}},
      {"18446744073709551609", {"num[0,20]:18446744073709551609"}},
      {"18446744073709551615 18446744073709551616", {"num[0,20]:18446744073709551615", "num[21,41]:18446744073709551616"}},
      {"9223372036854775807+9223372036854775808", {"num[0,19]:9223372036854775807", "op[19,20]:(5 op0)", "num[20,39]:9223372036854775808"}},
      {"0000000000000000000000000000000000000000007", {"num[0,43]:7"}},
      {"340282366920938463463374607431768211455", {"num[0,39]:340282366920938463463374607431768211455"}},
      {"340282366920938463463374607431768211456", {"IntegerConstantTooLarge[0,39]:"}},
      {"3402823669209384634633746074317682114550", {"IntegerConstantTooLarge[0,40]:"}},
      {std::string(63, 'w'), {"name:" + std::string(63, 'w')}},
      {std::string(64, 'w') + " of x", {"WordTooLong", "(13)", "name:x"}},
      {"there", {"name:there"}},
      {"x does not", {"name:x does not"}},
      // Every word of the phrases, the longest one and words that share its first eight bytes.
      {"x Does Not Contain y does not end with z", {"name:x", "(6 op11 negate)", "name:y", "(6 op10 negate)", "name:z"}},
      {"x does not start with y starts with z", {"name:x", "(6 op9 negate)", "name:y", "(6 op9)", "name:z"}},
      {"x ends with y contains z equals w", {"name:x", "(6 op10)", "name:y", "(6 op11)", "name:z", "(6 op6)", "name:w"}},
      {"x is contained by y is less than z", {"name:x", "(6 op11 swap)", "name:y", "(6 op7)", "name:z"}},
      {"x is containe y containedx containex", {"name:x", "(6 op6)", "name:containe y containedx containex"}},
      {"if x then y else z as w", {"(18)", "name:x", "(19)", "name:y", "(20)", "name:z", "(15)", "name:w"}},
      {"not x and y or z", {"(2)", "name:x", "(7)", "name:y", "(8)", "name:z"}},
      {"there do not exist x there exist no y exist z", {"(17)", "name:x", "(17)", "name:y", "(16)", "name:z"}},
      {"an anthem of thE theme", {"name:anthem", "(13)", "name:theme"}},
  };
  return cases;
}

// The count covers the complete text, including comments, blanks and parts reported as errors.
Lexemes WithEnd(const LexCase& c) {
  Lexemes expected = c.expected;
  expected.push_back("end:" + std::to_string(c.text.size()));
  return expected;
}

TEST(GuardLexer, LexemeStreams) {
  for (const LexCase& c : Cases()) EXPECT_EQ(LexText(c.text), WithEnd(c)) << c.text;
}

TEST(GuardLexer, PiecesLexLikeTheWholeText) {
  for (const LexCase& c : Cases()) {
    // Cuts fall inside operators, escapes, comment marks and words. With pieces of 3, "x != y"
    // arrives as "x !" and "= y" and must still give one operator at [2,4], so state and offsets
    // have to survive from one Receive to the next.
    for (std::size_t piece : {1, 2, 3, 5}) EXPECT_EQ(LexText(c.text, piece), WithEnd(c)) << c.text << " / " << piece;
  }
}

TEST(GuardLexer, StringConstantsHoldAtMost2048Bytes) {
  const std::string fits = "\"" + std::string(2048, 's') + "\"";
  const Lexemes accepted = LexText(fits);
  // One string and the end; the fatal check protects the indexing below.
  ASSERT_EQ(accepted.size(), 2u);
  EXPECT_EQ(accepted[0], "str[0,2050]:" + std::string(2048, 's'));
  EXPECT_EQ(LexText("\"" + std::string(2049, 's') + "\"")[0], "StringConstantTooLong[0,2051]:");
  // The two escapes become two bytes, 2047 + 2 = 2049, one too many. The offsets count the source
  // instead: 2047 + 6 + 2 quotes = 2055.
  EXPECT_EQ(LexText("\"" + std::string(2047, 's') + "%41%42\"")[0], "StringConstantTooLong[0,2055]:");
  // Without a closing quote the constant is reported as unfinished, although it is over the limit
  // as well.
  EXPECT_EQ(LexText("\"" + std::string(2049, 's'))[0], "UnfinishedStringConstant[0,2050]:");
}

TEST(GuardLexer, PhraseBufferLimits) {
  // 7 words of 63 bytes and their blanks leave 64 bytes: a word of 63 fills the buffer with
  // its blank, a word of 64 does not fit at all.
  std::string words;
  for (int i = 0; i < 7; ++i) words += std::string(63, static_cast<char>('a' + i)) + " ";
  const Lexemes full = LexText(words + std::string(63, 'z'));
  EXPECT_EQ(full[0], "PhraseTooLong");
  std::string eight;
  // Eight words of 62 bytes with their blanks take 504 of the 512 bytes and leave 8. A word of 7
  // fills them together with its blank and is reported; a word of 8 leaves no room for the blank,
  // and the exception comes out of the lexer.
  for (int i = 0; i < 8; ++i) eight += std::string(62, static_cast<char>('a' + i)) + " ";
  EXPECT_EQ(LexText(eight + std::string(7, 'z'))[0], "PhraseTooLong");
  EXPECT_THROW(LexText(eight + std::string(8, 'z')), DataOverflow);
  // Names do not accumulate across keywords: each name only needs room with what follows it.
  std::string many;
  for (int i = 0; i < 20; ++i) many += std::string(60, 'n') + " of ";
  const Lexemes split = LexText(many + "x");
  // Twenty times a name and its "of" make 40, and the last name and the end bring it to 42. The
  // text is 1281 bytes long, far more than the buffer holds.
  EXPECT_EQ(split.size(), 42u);
}

TEST(GuardLexer, ResetStartsAFreshText) {
  RecordingAcceptor acceptor;
  GuardLexer lexer(&acceptor);
  lexer.Reset();
  // Leaves the lexer inside a string constant, without End. If Reset kept that state, "name of"
  // would become part of the string, and the final count would not start from zero.
  lexer.Receive("\"unfinished /* and");
  lexer.Reset();
  lexer.Receive("name of");
  lexer.End();
  EXPECT_EQ(acceptor.lexemes, (Lexemes{"name:name", "(13)", "end:7"}));
}

}  // namespace
