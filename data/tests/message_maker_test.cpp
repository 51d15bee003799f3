#include "data/streams/message_maker.h"

#include <gtest/gtest.h>

#include "data/streams/line_maker.h"
#include "data/tests/event_log.h"

namespace {

// The message fed through a LineMaker in pieces of `step` bytes (0: whole).
std::string Events(const std::string& text, std::size_t step = 0, bool wantBody = true) {
  std::string log;
  events::Message receiver(log, wantBody);
  MessageMaker maker(receiver);
  LineMaker lines(maker);
  lines.Begin();
  if (step == 0) step = text.size() + 1;
  for (std::size_t i = 0; i < text.size(); i += step) lines.Receive(UText(text.data() + i, std::min(step, text.size() - i)));
  lines.End();
  return log;
}

TEST(MessageMaker, HeadersThenBody) {
  EXPECT_EQ(Events("A: 1\r\nB: 2\r\n\r\nx"),
            "message 0\n"
            "header 'a' at 0\nvalue[1]\nend of header 4\n"
            "header 'b' at 6\nvalue[2]\nend of header 10\n"
            "body 14\nbegin 14\ntext x\nend 15\n"
            "message end 15\n");
}

TEST(MessageMaker, EndWithoutEmptyLineGivesAnEmptyBody) {
  EXPECT_EQ(Events("A: 1\r\nB: 2"),
            "message 0\n"
            "header 'a' at 0\nvalue[1]\nend of header 4\n"
            "header 'b' at 6\nvalue[2]\nend of header 10\n"
            "body 10\nbegin 10\nend 10\n"
            "message end 10\n");
}

TEST(MessageMaker, LeadingEmptyLineStartsTheBody) {
  EXPECT_EQ(Events("\r\nA: 1\r\n"), "message 0\nbody 2\nbegin 2\ntext A: 1\neol 6-8\nend 8\nmessage end 8\n");
}

TEST(MessageMaker, EmptyValue) {
  EXPECT_EQ(Events("X:\r\n\r\n"), "message 0\nheader 'x' at 0\nvalue[]\nend of header 2\nbody 6\nbegin 6\nend 6\nmessage end 6\n");
}

TEST(MessageMaker, NamesAreLowerCasedAndUntrimmed) {
  EXPECT_EQ(Events("Content-TYPE : text/plain  \n\n"),
            "message 0\nheader 'content-type ' at 0\nvalue[text/plain  ]\nend of header 27\n"
            "body 29\nbegin 29\nend 29\nmessage end 29\n");
}

TEST(MessageMaker, FoldedValues) {
  EXPECT_EQ(Events("Subject: a\r\n  b\r\n\tc\r\nNext: 1\r\n\r\n"),
            "message 0\nheader 'subject' at 0\nvalue[a b c]\nend of header 19\n"
            "header 'next' at 21\nvalue[1]\nend of header 28\n"
            "body 32\nbegin 32\nend 32\nmessage end 32\n");
}

TEST(MessageMaker, MalformedLinesAreIgnored) {
  std::string name47(47, 'n'), name48(48, 'n');
  // A continuation before any header, a line without a colon with its continuation, an
  // over-long name: none of them reaches the receiver. A 47-byte name does.
  std::string text = " stray\r\nno colon here\r\n  more\r\n" + name48 + ": v\r\n" + name47 + ": w\r\n: empty\r\n\r\n";
  EXPECT_EQ(Events(text),
            "message 0\nheader '" + name47 + "' at 84\nvalue[w]\nend of header 134\n"
            "header '' at 136\nvalue[empty]\nend of header 143\n"
            "body 147\nbegin 147\nend 147\nmessage end 147\n");
}

TEST(MessageMaker, IgnoredHeadersAndBodyStillGetTheirEvents) {
  EXPECT_EQ(Events("Ignored-One: x\nB: y\n\nline 1\nline 2\n", 0, false),
            "message 0\nheader 'ignored-one' at 0\nend of header 14\nheader 'b' at 15\nvalue[y]\nend of header 19\n"
            "body 21\nmessage end 35\n");
}

TEST(MessageMaker, OneByteAtATimeGivesTheSameEvents) {
  const std::string messages[] = {
      "A: 1\r\nB: 2\r\n\r\nx",
      "Subject: a\r\n  b\r\n\tc\r\nNext: 1\r\n\r\nbody\r\nmore\r\n",
      "Content-Type: multipart/mixed; boundary=\"xyz\"\nX-Long:  value with   blanks \n\nA: not a header\n",
      std::string(60, 'H') + ": too long\r\nShort: ok\r\n\r\n",
      "A: 1",
      "\n\n\n",
  };
  for (const auto& message : messages) {
    std::string whole = Events(message);
    for (std::size_t step : {1u, 2u, 3u, 7u}) EXPECT_EQ(Events(message, step), whole) << message << " step " << step;
  }
}

TEST(MessageMaker, ParsesOneMessageAfterAnother) {
  std::string log;
  events::Message receiver(log);
  MessageMaker maker(receiver);
  LineMaker lines(maker);
  DataReceiver::ReceiveWhole(lines, "A: 1\n\nx");
  log.clear();
  DataReceiver::ReceiveWhole(lines, "B: 2\n\ny");
  EXPECT_EQ(log, "message 0\nheader 'b' at 0\nvalue[2]\nend of header 4\nbody 6\nbegin 6\ntext y\nend 7\nmessage end 7\n");
}

}  // namespace
