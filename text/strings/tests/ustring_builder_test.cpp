// Builders: pre-sizing at Begin, growth at the capacity, starting over, taking the text out;
// the receiver that stores into a target at End; the appender that joins several texts.
#include <gtest/gtest.h>

#include <string>

#include "text/strings/ustring_builder.h"

namespace {

// Drives the builders and their helper receivers through Begin, Receive and mostly End, then looks
// at the collected text or the target string. Begin replaces the old text and sets the first
// capacity, so it has to come before any piece. The helpers either own a builder or forward to one
// that the test itself begins and ends. Asking for 10 UTF-32 units yields 64 held inline, while
// 256 bytes need a block.
TEST(UStringBuilder, BeginAllocatesTheInitialCapacityOnce) {
  UStringBuilder<UTF8> builder(256);
  EXPECT_TRUE(builder.Text().IsInline());
  builder.AsReceiver().Begin(UTF8());
  EXPECT_EQ(builder.Text().Capacity(), 256u);
  EXPECT_FALSE(builder.Text().IsInline());
  UStringBuilder<UTF32> small(10);
  small.AsReceiver().Begin(UTF32());
  EXPECT_EQ(small.Text().Capacity(), 64u);
  EXPECT_TRUE(small.Text().IsInline());
}

// 60 and 40 units fill the 100 exactly, so neither piece reallocates; the single unit after them
// makes 101 and doubles the capacity to 200.
TEST(UStringBuilder, GrowsOnlyPastItsCapacity) {
  UStringBuilder<UTF16> builder(100);
  UTextReceiver<UTF16>& receiver = builder.AsReceiver();
  receiver.Begin(UTF16());
  const std::u16string sixty(60, u'a'), forty(40, u'b');
  receiver.Receive(AsUText16(sixty));
  EXPECT_EQ(receiver.SizeHint(AsUText16(forty)), 100u);
  receiver.Receive(AsUText16(forty));
  receiver.Receive(UText16());  // an empty piece at full capacity changes nothing
  EXPECT_EQ(builder.Text().Capacity(), 100u);
  receiver.Receive(AsUText16(u"c"));
  EXPECT_EQ(builder.Text().Capacity(), 200u);
  receiver.End();
  EXPECT_EQ(builder.Text().Size(), 101u);  // End leaves the text readable
  AutoUString<UTF16> taken = builder.Text().Take();
  EXPECT_EQ(taken.Size(), 101u);
  EXPECT_TRUE(builder.Text().IsEmpty());
}

// Build calls Begin each time, and Begin assigns a fresh string over the old one, so the second
// text replaces the first instead of following it.
TEST(UStringBuilder, BeginStartsOver) {
  UStringBuilder<UTF8> builder(16);
  builder.Build("first");
  builder.Build("second");
  EXPECT_EQ(builder.Text(), UText("second"));
}

TEST(UStringBuilder, NamedEncodingTravelsIntoGrownText) {
  UStringBuilder<IANANamedTextEncoding> builder(8);
  builder.AsReceiver().Begin(IANANamedTextEncoding("windows-1252"));
  // 300 bytes outgrow the 8 requested, so the name set by Begin has to survive a reallocation and
  // then the Take.
  builder.AsReceiver().Receive(std::string(300, 'x'));
  EXPECT_EQ(builder.Text().Encoding().Name().ToStdString(), "windows-1252");
  AutoUString<IANANamedTextEncoding> taken = builder.Text().Take();
  EXPECT_EQ(taken.Encoding().Name().ToStdString(), "windows-1252");
}

TEST(UStringReceiver, TargetChangesOnlyAtEnd) {
  AutoUString<UTF8> target{UText("old")};
  UStringReceiver<AutoUString<UTF8>> receiver(target);
  receiver.AsReceiver().Begin(UTF8());
  receiver.AsReceiver().Receive("new ");
  receiver.AsReceiver().Receive("text");
  // Both pieces are still in the receiver's own builder here; only End moves them into the target.
  EXPECT_EQ(target, UText("old"));
  receiver.AsReceiver().End();
  EXPECT_EQ(target, UText("new text"));

  // A shared copy-on-write target leaves its group; the other copy keeps the old text.
  const std::string long_text(80, 'o');
  CopiedUString<UTF8> copied{UText(long_text)};
  CopiedUString<UTF8> other(copied);
  UStringReceiver<CopiedUString<UTF8>> into(copied);
  into.AsReceiver().Begin(UTF8());
  into.AsReceiver().Receive(std::string(90, 'n'));
  into.AsReceiver().End();
  EXPECT_EQ(copied, UText(std::string(90, 'n')));
  EXPECT_EQ(other, UText(long_text));
  EXPECT_EQ(other.ShareCount(), 1);
  EXPECT_EQ(copied.ShareCount(), 1);
}

TEST(UStringReceiver, NamedEncodingTargetsKeepTheName) {
  CopiedUString<IANANamedTextEncoding> copied;
  AutoUString<IANANamedTextEncoding> automatic;
  UStringReceiver<CopiedUString<IANANamedTextEncoding>> intoCopied(copied);
  UStringReceiver<AutoUString<IANANamedTextEncoding>> intoAuto(automatic);
  for (UTextReceiver<IANANamedTextEncoding>* r : {&intoCopied.AsReceiver(), &intoAuto.AsReceiver()}) {
    r->Begin(IANANamedTextEncoding("ISO-8859-15"));
    r->Receive("\xA4");
    r->End();
  }
  EXPECT_EQ(copied.Encoding().Name().ToStdString(), "ISO-8859-15");
  EXPECT_EQ(automatic.Encoding().Name().ToStdString(), "ISO-8859-15");
  EXPECT_EQ(copied, UText("\xA4"));
  EXPECT_EQ(automatic, UText("\xA4"));
}

TEST(UTextAppender, SeveralTextsBecomeOne) {
  UStringBuilder<UTF8> builder(0);
  builder.AsReceiver().Begin(UTF8());
  UTextAppender<UTF8> appender(builder.AsReceiver());
  UTextConcatenator<UTF8> concatenator(builder.AsReceiver());
  // Begin and End of both forwarders do nothing, so the second Begin cannot reset the sink and its
  // "ab" lands after the first.
  for (UTextReceiver<UTF8>* r : {&appender.AsReceiver(), &concatenator.AsReceiver()}) {
    r->Begin(UTF8());
    r->Receive("ab");
    r->End();
    // Neither forwarder overrides SizeHint, so the base class answers 0 although the sink already
    // holds text.
    EXPECT_EQ(r->SizeHint("x"), 0u);
  }
  builder.AsReceiver().End();
  EXPECT_EQ(builder.Text(), UText("abab"));
}

}  // namespace
