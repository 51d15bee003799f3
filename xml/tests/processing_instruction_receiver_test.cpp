// The processing-instruction filter: routing to handlers, pass-through, nesting and the
// failures at the end of a stream.
#include "xml/processing_instruction_receiver.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Records Begin and End as "[" and "]" around the received bytes.
struct Collector : DataReceiver {
  std::string bytes;
  int receives = 0;
  void Begin() override { bytes += "["; }
  void Receive(UText piece) override {
    bytes += piece.ToStdString();
    ++receives;
  }
  void End() override { bytes += "]"; }
};

struct Fixture {
  Collector target, relevance, other;
  ProcessingInstructionReceiver filter;
  Fixture() {
    filter.Insert("relevance", relevance);
    filter.Insert("Relevance", other);  // the first registration stays
    filter.SetTarget(target);
  }
  void Feed(const std::string& stream, bool bytewise) {
    filter.Begin();
    if (bytewise)
      for (char c : stream) filter.Receive(UText(&c, 1));
    else
      filter.Receive(UText(stream));
    filter.End();
  }
};

struct Case {
  std::string stream;
  std::string target;
  std::string handler;
};

TEST(ProcessingInstructionReceiver, RoutesInstructionsWholeAndBytewise) {
  const Case cases[] = {
      {"plain <b>text</b> & <<x", "[plain <b>text</b> & <<x]", ""},
      {"a<?Relevance 1+1?>b", "[ab]", "[1+1]"},
      {"x<?other y?>z", "[x<?other y?>z]", ""},
      {"<?relevance?>", "[]", "[]"},
      {"<?RELEVANCE\ta<?inner?>b?>c", "[c]", "[a<?inner?>b]"},
      {"<?relevance a?b<c?>", "[]", "[a?b<c]"},
      {"<<?relevance x?>", "[<<?relevance x?>]", ""},
      {"ends with <", "[ends with <]", ""},
  };
  for (bool bytewise : {false, true}) {
    for (const Case& c : cases) {
      Fixture f;
      f.Feed(c.stream, bytewise);
      EXPECT_EQ(f.target.bytes, c.target) << c.stream;
      EXPECT_EQ(f.relevance.bytes, c.handler) << c.stream;
      EXPECT_EQ(f.other.bytes, "") << c.stream;
    }
  }
}

TEST(ProcessingInstructionReceiver, PassesRunsInOnePiece) {
  Fixture f;
  f.filter.Begin();
  f.filter.Receive("abcdef");
  EXPECT_EQ(f.target.receives, 1);
}

TEST(ProcessingInstructionReceiver, UnclosedInstructionFailsAtEnd) {
  for (const char* stream : {"<?relevance 1", "<?relev", "<?relevance 1?", "<?relevance 1<"}) {
    Fixture f;
    f.filter.Begin();
    f.filter.Receive(stream);
    EXPECT_THROW(f.filter.End(), UnclosedProcessingInstruction) << stream;
    EXPECT_EQ(f.target.bytes, "[") << stream;
  }
}

TEST(ProcessingInstructionReceiver, NameIsLimitedTo64Bytes) {
  Fixture f;
  f.filter.Begin();
  f.filter.Receive("<?" + std::string(64, 'n') + " x?>");
  f.filter.End();
  EXPECT_EQ(f.target.bytes, "[<?" + std::string(64, 'n') + " x?>]");
  Fixture g;
  g.filter.Begin();
  EXPECT_THROW(g.filter.Receive("<?" + std::string(65, 'n')), DataOverflow);
}

TEST(ProcessingInstructionReceiver, BeginStartsAfreshAfterAFailure) {
  Fixture f;
  f.filter.Begin();
  f.filter.Receive("<?relevance <?inner ");
  EXPECT_THROW(f.filter.End(), UnclosedProcessingInstruction);
  f.target.bytes.clear();
  f.relevance.bytes.clear();
  f.Feed("<?relevance x?>y", false);
  EXPECT_EQ(f.relevance.bytes, "[x]");
  EXPECT_EQ(f.target.bytes, "[y]");
}

}  // namespace
