// The ignoring message receiver with named values, the line flattener and the vector
// appender.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/streams/data_feeding.h"
#include "data/streams/ignore_receivers.h"
#include "xml/mime/transfer_decodings.h"

namespace {

// Logs Begin as "<" and End as ">" around the bytes, so one string shows both the content and the
// order of the calls. The log is not cleared on Begin, so two values sent to one recorder give
// "<><v>".
class Recorder : public DataReceiver {
 public:
  void Begin() override { log += "<"; }
  void Receive(UText bytes) override { log += bytes.ToStdString(); }
  void End() override { log += ">"; }
  std::string log;
};

// Overrides the header receiver only: EndOfHeader keeps the ignoring default.
class HeaderOnly : public IgnoreMessageReceiver {
 public:
  DataReceiver& HeaderReceiver(StreamOffset start, UText name) override {
    names += name.ToStdString() + "@" + std::to_string(start) + ";";
    return value;
  }
  std::string names;
  Recorder value;
};

// Also keeps the end offsets, which HeaderOnly leaves to the ignoring default.
class Everything : public HeaderOnly {
 public:
  void EndOfHeader(StreamOffset end) override { ends.push_back(end); }
  std::vector<StreamOffset> ends;
};

// A piece that is exactly "\n" becomes an EndOfLine call instead of text; the other pieces pass as
// text, so one line can arrive in several calls.
void Lines(LineReceiver& receiver, std::initializer_list<const char*> pieces) {
  receiver.Begin(0);
  for (const char* piece : pieces) {
    if (std::string(piece) == "\n") {
      receiver.EndOfLine(OffsetRange{});
    } else {
      receiver.ReceiveText(piece);
    }
  }
  receiver.End(0);
}

}  // namespace

TEST(NamedValues, GoToTheReceiverChosenForTheName) {
  MessageReceiver::ReceiveNamedValue(IgnoreMessageReceiver::Instance(), OffsetRange{1, 2}, "x-name", "ignored");

  HeaderOnly partial;
  MessageReceiver::ReceiveNamedText(partial, "content-type", "text/plain");
  EXPECT_EQ(partial.names, "content-type@0;");
  EXPECT_EQ(partial.value.log, "<text/plain>");

  Everything full;
  // The range is split between two calls: its start, 10, goes to HeaderReceiver with the name and
  // its end, 25, to EndOfHeader. The next call gives no range, so both offsets are 0.
  MessageReceiver::ReceiveNamedValue(full, OffsetRange{10, 25}, "a", "");
  MessageReceiver::ReceiveNamedValueRange(full, "b", "v");
  EXPECT_EQ(full.names, "a@10;b@0;");
  EXPECT_EQ(full.value.log, "<><v>");  // an empty value still begins and ends
  EXPECT_EQ(full.ends, (std::vector<StreamOffset>{25, 0}));

  Everything local;
  // The name ends at its first NUL, so the part of the literal after \0 must not show up in the
  // recorded name.
  MessageReceiver::ReceiveNamedValueLocal8Bit(local, "name\0ignored", "plain");
  EXPECT_EQ(local.names, "name@0;");
  EXPECT_EQ(local.value.log, "<plain>");
}

// A separator stands for a line break, not for the end of a piece: "pie", "ce", "s" join into one
// line, and a last line without a break, as in "a", "\n", "b", gets no separator after it.
TEST(LineFlattener, WritesTheSeparatorAtEveryLineBreak) {
  const struct {
    UText separator;
    std::initializer_list<const char*> pieces;
    const char* bytes;
  } cases[] = {
      {LineSeparators::CRLF, {"a", "\n", "b", "\n"}, "<a\r\nb\r\n>"},
      {LineSeparators::CRLF, {"a", "\n", "b"}, "<a\r\nb>"},
      {LineSeparators::LF, {"pie", "ce", "s", "\n"}, "<pieces\n>"},
      {LineSeparators::None, {"a", "\n", "b", "\n", "c"}, "<abc>"},
      {LineSeparators::Space, {"a", "\n", "b"}, "<a b>"},
      {LineSeparators::CR, {"\n", "\n"}, "<\r\r>"},
  };
  LineFlattener flattener;
  for (const auto& c : cases) {
    Recorder target;
    flattener.Reset(c.separator, target);  // reused: End forgot the previous target
    Lines(flattener, c.pieces);
    EXPECT_EQ(target.log, c.bytes);
  }
}

TEST(VectorAppender, AppendsAfterWhatTheVectorHolds) {
  std::vector<unsigned char> bytes{'x'};
  VectorAppender appender;
  appender.SetTarget(bytes);
  appender.Begin();
  appender.Receive("ab");
  // An empty piece must leave the vector unchanged.
  appender.Receive(UText());
  appender.End();
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "xab");
  std::vector<unsigned char> other;
  // After SetTarget the bytes go to the new vector, and the first one keeps its three.
  appender.SetTarget(other);
  DataReceiver::ReceiveWhole(appender, "c");
  EXPECT_EQ(std::string(other.begin(), other.end()), "c");
  EXPECT_EQ(bytes.size(), 3u);
}
