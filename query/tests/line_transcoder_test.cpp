// The line transcoder between real ICU converters: lines converted whole however they were
// split, and a line the target cannot hold replaced by the error line or dropped.
#include "query/line_transcoder.h"

#include <gtest/gtest.h>

namespace {

struct Collected : LineReceiver {
  std::string text;
  void Begin(StreamOffset) override {}
  void ReceiveText(UText piece) override { text += piece.ToStdString(); }
  void EndOfLine(OffsetRange) override { text += '\n'; }
  void End(StreamOffset) override { text += "<end>"; }
};

TEST(LineTranscoder, ConvertsWholeLinesBetweenEncodings) {
  Collected out;
  LineTranscoder transcoder(out, "UTF-8", "ISO-8859-1", true);
  transcoder.Begin(0);
  transcoder.ReceiveText("caf\xc3");
  transcoder.ReceiveText("\xa9");
  transcoder.EndOfLine(OffsetRange{5, 6});
  transcoder.EndOfLine(OffsetRange{6, 7});
  transcoder.ReceiveText("last");
  transcoder.End(11);
  EXPECT_EQ(out.text, "caf\xe9\n\nlast\n<end>");
}

TEST(LineTranscoder, UnconvertibleLineBecomesErrorLineOrNothing) {
  for (bool showErrors : {true, false}) {
    Collected out;
    LineTranscoder transcoder(out, "UTF-8", "ISO-8859-1", showErrors);
    transcoder.Begin(0);
    transcoder.ReceiveText("\xe2\x82\xac");  // the euro sign, not in Latin-1
    transcoder.EndOfLine(OffsetRange{3, 4});
    transcoder.ReceiveText("ok");
    transcoder.EndOfLine(OffsetRange{6, 7});
    if (showErrors) {
      EXPECT_EQ(out.text.rfind("E: Transcoding error - ", 0), 0u) << out.text;
      EXPECT_NE(out.text.find("\nok\n"), std::string::npos) << out.text;
    } else {
      EXPECT_EQ(out.text, "\nok\n");
    }
  }
}

}  // namespace
