// The push parser: event order, pieces split anywhere, the byte-order mark, numbers,
// escapes and surrogates, and the failures.
#include <gtest/gtest.h>

#include <sstream>

#include "data/json/tests/event_log.h"
#include "testsupport/peer.h"

TEST(JSONParser, EventOrderOfANestedDocument) {
  EXPECT_EQ(ParseEvents(R"({"a":[1,true,"x"]})"),
            "doc{ { key( 'a' ) [ i1 true str( 'x' ) ] } }doc");
}

TEST(JSONParser, AnySplitGivesTheSameEvents) {
  const std::string text =
      " {\"k\\u00e9y\" : [true, 12.5e3, \"a\\\"b\\ud83d\\ude00\", null, -0, false], \"p\" :  \"q\" ,\"r\":3, \"\":{}} ";
  const std::string whole = ParseEvents(text);
  EXPECT_EQ(whole,
            "doc{ { key( 'k\xc3\xa9y' ) [ true f12500 str( 'a\"b\xf0\x9f\x98\x80' ) null i0 false ] key( 'p' ) str( 'q' ) "
            "key( 'r' ) i3 key( ) { } } }doc");
  for (std::size_t step = 1; step < 8; ++step) EXPECT_EQ(ParseEvents(text, step), whole) << step;
  // Every two-piece split, so each state meets the end of a piece.
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    JSONEventLog log;
    JSONParser parser;
    parser.SetReceiver(&log);
    parser.Begin();
    parser.Receive(UText(text.data(), cut));
    parser.Receive(UText(text.data() + cut, text.size() - cut));
    parser.End();
    EXPECT_EQ(log.events, whole) << cut;
  }
}

TEST(JSONParser, ByteOrderMark) {
  EXPECT_EQ(ParseEvents("\xef\xbb\xbf[1]"), "doc{ [ i1 ] }doc");
  EXPECT_EQ(ParseEvents("\xef\xbb\xbf[1]", 1), "doc{ [ i1 ] }doc");
  EXPECT_THROW(ParseEvents("\xef\xbb 1"), InvalidJSON);
  // Fewer than three bytes in all: the held bytes are the document.
  EXPECT_EQ(ParseEvents("7"), "doc{ i7 }doc");
  EXPECT_EQ(ParseEvents("[]"), "doc{ [ ] }doc");
  EXPECT_EQ(ParseEvents("12"), "doc{ i12 }doc");
  EXPECT_THROW(ParseEvents("\xef\xbb\xbf"), InvalidJSON);
}

TEST(JSONParser, BareNumberEndsOnlyAtEnd) {
  JSONEventLog log;
  JSONParser parser;
  parser.SetReceiver(&log);
  parser.Begin();
  parser.Receive("7");
  EXPECT_EQ(log.events, "doc{");
  parser.End();
  EXPECT_EQ(log.events, "doc{ i7 }doc");
}

TEST(JSONParser, Numbers) {
  const struct {
    const char* text;
    const char* events;
  } cases[] = {
      {"0", "i0"},
      {"-0", "i0"},
      {"-9223372036854775808", "i-9223372036854775808"},
      {"9223372036854775807", "i9223372036854775807"},
      {"9223372036854775808", "u9223372036854775808"},
      {"18446744073709551615", "u18446744073709551615"},
      {"1.5e5", "f150000"},
      {"-0.0E-2", "f0"},
      {"1e5", "f100000"},
      {"2E-1", "f0.2"},
      {"0e+1", "f0"},
      {"[1.25,-3]", "[ f1.25 i-3 ]"},
      {"1e-400", "f0"},
      {"1.7976931348623157e308", "f1.79769313486232e+308"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseEvents(c.text), std::string("doc{ ") + c.events + " }doc") << c.text;
    // Followed by more text, a number is read where it lies; the same in pieces of one byte.
    const std::string inArray = std::string("[") + c.text + " ]";
    EXPECT_EQ(ParseEvents(inArray), std::string("doc{ [ ") + c.events + " ] }doc") << inArray;
    EXPECT_EQ(ParseEvents(inArray, 1), std::string("doc{ [ ") + c.events + " ] }doc") << inArray;
  }
}

// Numbers inside a document, refused or cut short as a bare one would be.
TEST(JSONParser, NumbersFollowedByMoreText) {
  for (const char* text : {"[01]", "[-]", "[1.]", "[1.e5]", "[1e]", "[1e+]", "[--1]", "[-a]", "[0x1]",
                           "[18446744073709551616]", "{\"a\":1.5.2}", "[1 2]", "[1-2]"}) {
    EXPECT_THROW(ParseEvents(text), InvalidJSON) << text;
  }
  // The number buffer's size is the longest number, whether read in place or in pieces.
  const std::string longest = "0." + std::string(JSONParser::kNumberCapacity - 2, '5');
  for (std::size_t step : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
    EXPECT_EQ(ParseEvents("[" + longest + ",1]", step), "doc{ [ f0.55555555555556 i1 ] }doc") << step;
    EXPECT_THROW(ParseEvents("[" + longest + "5,1]", step), InvalidJSON) << step;
  }
}

// A number beyond the doubles' range is the infinity of its sign, as Python's reader of the
// same text gives it; alone or inside a document, read in place or in pieces.
TEST(JSONParser, NumbersBeyondTheDoublesAreInfinities) {
  const char* texts[] = {"1.0e400", "-1.5E+309", "[1.0e400]", "[1e400, -2.5e999]", "{\"a\": 9.9e99999}"};
  std::string arguments;
  for (const char* text : texts) arguments += std::string(" '") + text + "'";
  const std::string oracle = TestPeer::Run(
      "python3 -c \"import json, sys\n"
      "def walk(v):\n"
      "  if isinstance(v, float): yield repr(v)\n"
      "  elif isinstance(v, list):\n"
      "    for e in v: yield from walk(e)\n"
      "  elif isinstance(v, dict):\n"
      "    for e in v.values(): yield from walk(e)\n"
      "for t in sys.argv[1:]: print(' '.join(walk(json.loads(t))))\"" +
      arguments);
  std::istringstream lines(oracle);
  for (const char* text : texts) {
    std::string line;
    ASSERT_TRUE(std::getline(lines, line)) << oracle;
    std::string expected;
    std::istringstream words(line);
    for (std::string word; words >> word;) expected += (word == "inf" ? " f+infinity" : word == "-inf" ? " f-infinity" : " ?");
    for (std::size_t step : {std::size_t{0}, std::size_t{1}}) {
      std::istringstream events(ParseEvents(text, step));
      std::string floats;
      for (std::string event; events >> event;)
        if (event[0] == 'f') floats += " " + event;
      EXPECT_EQ(floats, expected) << text << " in pieces of " << step;
    }
  }
}

TEST(JSONParser, Rejections) {
  const char* cases[] = {
      "[1,]", "{\"a\":1,}", "{1:2}", "01", "+1", ".5", "1.", "1.e5", "1e", "1e+", "-", "--1", "-a",
      "tru", "True", "nul", "[1]x", "", "  \t\r\n ", "[", "{", "{\"a\"", "{\"a\":", "{\"a\" 1}", "[1 2]",
      "\"abc", "\"\\x\"", "\"\\u12g4\"", "\"\\u12\"", "18446744073709551616", "-9223372036854775809",
      "[]]", "{}}", "1 2", "'a'", "[-]", "0x1", "Infinity", "NaN", "[.1]", "{\"a\":1 \"b\":2}",
  };
  for (const char* text : cases) EXPECT_THROW(ParseEvents(text), InvalidJSON) << text;
}

TEST(JSONParser, MemberNameThatIsNotAStringFailsAfterBeginKey) {
  JSONEventLog log;
  JSONParser parser;
  parser.SetReceiver(&log);
  parser.Begin();
  EXPECT_THROW(parser.Receive("{1:2}"), InvalidJSON);
  EXPECT_EQ(log.events, "doc{ { key(");
  // The document may also end where the name should start.
  for (const char* text : {"{\"a\":1,", "{\"a\":1, "}) {
    JSONEventLog ended;
    parser.SetReceiver(&ended);
    parser.Begin();
    parser.Receive(text);
    EXPECT_THROW(parser.End(), InvalidJSON) << text;
    EXPECT_EQ(ended.events, "doc{ { key( 'a' ) i1 key(") << text;
  }
}

TEST(JSONParser, Accepted) {
  EXPECT_EQ(ParseEvents(" [ ] "), "doc{ [ ] }doc");
  EXPECT_EQ(ParseEvents("{}"), "doc{ { } }doc");
  EXPECT_EQ(ParseEvents("\"\""), "doc{ str( ) }doc");
  std::string nul = "doc{ str( '";
  nul += '\0';
  nul += "' ) }doc";
  EXPECT_EQ(ParseEvents("\"\\u0000\""), nul);
  EXPECT_EQ(ParseEvents("\"\\/\\b\\f\\n\\r\\t\\\\\""), "doc{ str( '/\b\f\n\r\t\\' ) }doc");
  // Raw bytes below 32 and invalid UTF-8 pass unchanged.
  EXPECT_EQ(ParseEvents("\"a\tb\xff\""), "doc{ str( 'a\tb\xff' ) }doc");
}

TEST(JSONParser, Surrogates) {
  JSONEventLog log;
  JSONParser parser;
  parser.SetReceiver(&log);
  parser.Begin();
  parser.Receive("\"\\uD83D\\uDE00\"");
  parser.End();
  EXPECT_EQ(log.events, "doc{ str( '\xf0\x9f\x98\x80' ) }doc");
  EXPECT_EQ(ParseEvents("\"\\uFFFF\\u07FF\\u0041\""), "doc{ str( '\xef\xbf\xbf\xdf\xbf" "A' ) }doc");

  for (const char* text : {"\"\\uDE00\"", "\"\\uD83D\"", "\"\\uD83Dx\"", "\"\\uD83D\\n\"", "\"\\uD83D\\u0041\"",
                           "\"\\uD800\\\"\"", "\"\\uD83D\\uD83D\""}) {
    EXPECT_THROW(ParseEvents(text), InvalidJSON) << text;
  }
}

TEST(JSONParser, SurrogatePairArrivesAsOnePiece) {
  struct Pieces : JSONEventLog {
    int count = 0;
    void ReceiveText(UText piece) override {
      ++count;
      JSONEventLog::ReceiveText(piece);
    }
  } log;
  JSONParser parser;
  parser.SetReceiver(&log);
  parser.Begin();
  const std::string text = "\"\\ud83d\\ude00\"";
  for (char c : text) parser.Receive(UText(&c, 1));
  parser.End();
  EXPECT_EQ(log.count, 1);
}

TEST(JSONParser, NumberBufferIsBounded) {
  const std::string digits128(128, '9');
  EXPECT_THROW(ParseEvents(digits128), InvalidJSON);
  EXPECT_THROW(ParseEvents(digits128 + "9"), InvalidJSON);
  EXPECT_THROW(ParseEvents("[" + std::string(100000, '1') + "]", 4096), InvalidJSON);
  // A long fraction of exactly 128 bytes is still a number.
  EXPECT_EQ(ParseEvents("0." + std::string(126, '5')), "doc{ f0.55555555555556 }doc");
}

TEST(JSONParser, NestingIsBounded) {
  const std::uint32_t limit = JSONParser::kMaxDepth;
  EXPECT_NO_THROW(ParseEvents(std::string(limit, '[') + std::string(limit, ']')));
  EXPECT_THROW(ParseEvents(std::string(limit + 1, '[') + std::string(limit + 1, ']')), InvalidJSON);
  EXPECT_THROW(ParseEvents(std::string(100000, '[')), InvalidJSON);
  std::string objects;
  for (std::uint32_t i = 0; i <= limit; ++i) objects += "{\"a\":";
  EXPECT_THROW(ParseEvents(objects), InvalidJSON);
  // Objects hold the most waiting states per level: at the limit they are still read, whole
  // and byte by byte, and one more level is refused.
  for (const char* inner : {"1", "{}", "[]"}) {
    std::string atLimit;
    for (std::uint32_t i = 1; i < limit; ++i) atLimit += "{\"a\":";
    atLimit += std::string("{\"a\":") + inner + ",\"b\":" + inner + "}" + std::string(limit - 1, '}');
    const bool fits = std::string(inner) == "1";
    for (std::size_t step : {std::size_t{0}, std::size_t{1}}) {
      if (fits) {
        EXPECT_NO_THROW(ParseEvents(atLimit, step)) << inner << step;
      } else {
        EXPECT_THROW(ParseEvents(atLimit, step), InvalidJSON) << inner << step;
      }
    }
  }
  // Depth counts open containers, not containers seen.
  std::string wide = "[";
  for (int i = 0; i < 2000; ++i) wide += "[],";
  wide += "{}]";
  EXPECT_NO_THROW(ParseEvents(wide));
}

TEST(JSONParser, ReusableAfterBegin) {
  JSONEventLog log;
  JSONParser parser;
  parser.SetReceiver(&log);
  parser.Begin();
  EXPECT_THROW(parser.Receive("[1,,"), InvalidJSON);
  log.events.clear();
  parser.Begin();
  parser.Receive("[2]");
  parser.End();
  EXPECT_EQ(log.events, "doc{ [ i2 ] }doc");
}
