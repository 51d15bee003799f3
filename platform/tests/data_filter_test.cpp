/*
 * Checks the path of bytes through filters. A DataFilter moves bytes from an input range to an
 * output range and advances both; Feed drives it directly, while DataFilterer repeats the calls
 * and hands each piece to a receiver. The helper filters and the collecting receiver make the
 * number and order of those calls visible. ByteQueue, a queue over storage that the caller owns,
 * is tested on its own.
 */
#include "platform/memory/data_filter.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/memory/ascii_case_filters.h"
#include "platform/memory/byte_queue.h"
#include "platform/streams/data_filterer.h"

namespace {

// Logs one letter per call, so a test can compare the order of calls and the size of the pieces as
// well as the joined bytes.
struct CollectingReceiver : DataReceiver {
  std::string events;
  std::string bytes;
  void Begin() override { events += "B"; }
  void Receive(UText piece) override {
    events += "R";
    bytes += piece.ToStdString();
  }
  void End() override { events += "E"; }
};

// Doubles every byte, two input bytes per call at most, and appends "!!" when finished.
struct DoublingFilter : DataFilter {
  int finishCalls = 0;
  void Filter(UText& input, MutableUText& output) override {
    int written = 0;
    // Each pass writes two bytes, so the loop ends at written == 4, after two input bytes. Asking
    // for two free bytes keeps a pair from being split at the end of the output.
    while (!input.IsEmpty() && output.Length() >= 2 && written < 3) {
      *output.begin++ = *input.begin;
      *output.begin++ = *input.begin++;
      written += 2;
    }
  }
  // Stays false until Finish has run twice, so the caller has to drain the filter in more than one
  // step.
  bool IsStreamEnd() override { return finishCalls == 2; }
  void Finish(MutableUText& output) override {
    *output.begin++ = '!';
    ++finishCalls;
  }
};

struct CountingFilter : DataFilter {
  int calls = 0;
  void Filter(UText& input, MutableUText& output) override {
    ++calls;
    DataFilter::Filter(input, output);
  }
};

TEST(DataFilter, DefaultCopiesWhatFits) {
  DataFilter copy;
  UText input("0123456789");
  char buffer[4];
  MutableUText output(buffer, sizeof buffer);
  copy.Filter(input, output);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  EXPECT_EQ(input.ToStdString(), "456789");
  EXPECT_EQ(output.Length(), 0u);
  // The first call advanced output to its end, so the same range now has length zero.
  copy.Filter(input, output);  // no room: nothing moves
  EXPECT_EQ(input.Length(), 6u);
  EXPECT_TRUE(copy.IsStreamEnd());
}

TEST(DataFilter, FeedCallsFilterOnceAndOnlyForInput) {
  CountingFilter filter;
  char buffer[16];
  MutableUText output(buffer, sizeof buffer);
  DataFilter::Feed(filter, UText(""), output);
  EXPECT_EQ(filter.calls, 0);
  DataFilter::Feed(filter, UText("abc"), output);
  EXPECT_EQ(filter.calls, 1);
  EXPECT_EQ(std::string(buffer, output.begin), "abc");
}

TEST(DataFilter, CaseFiltersChangeOnlyAsciiLetters) {
  // The signs @, [, ` and { are the ASCII neighbours of the letter ranges and catch a bound that
  // is off by one. The bytes C3 84 are a non-ASCII letter in UTF-8 and must pass unchanged.
  const std::string input = "Mixed-Case \xc3\x84 Z@[`a{z";
  std::string lowered(input.size(), '\0'), raised(input.size(), '\0');
  MutableUText lowerOut(lowered.data(), lowered.size()), raiseOut(raised.data(), raised.size());
  DataFilter::Feed(Ascii::CaseLoweringFilter::Instance(), UText(input), lowerOut);
  DataFilter::Feed(Ascii::CaseRaisingFilter::Instance(), UText(input), raiseOut);
  EXPECT_EQ(lowered, "mixed-case \xc3\x84 z@[`a{z");
  EXPECT_EQ(raised, "MIXED-CASE \xc3\x84 Z@[`A{Z");
  EXPECT_EQ(&Ascii::CaseLoweringFilter::Instance(), &Ascii::CaseLoweringFilter::Instance());
}

TEST(DataFilterer, RunsFilterUntilInputIsConsumedAndDrainsAtEnd) {
  DoublingFilter filter;
  CollectingReceiver sink;
  DataFilterer stage(filter, sink);
  stage.Begin();
  stage.Receive(UText("abcde"));
  stage.Write(UText("f"));
  stage.End();
  EXPECT_EQ(sink.bytes, "aabbccddeeff!!");
  EXPECT_EQ(sink.events, "BRRRRRRE");  // ab cd e, f, then ! and !
  EXPECT_EQ(filter.finishCalls, 2);
}

TEST(DataReceiver, ReceiveWholeIsBeginReceiveEnd) {
  CollectingReceiver sink;
  DataReceiver::ReceiveWhole(sink, UText("whole"));
  EXPECT_EQ(sink.events, "BRE");
  EXPECT_EQ(sink.bytes, "whole");
}

TEST(ByteQueue, ConsumeMovesTheRestToTheFront) {
  char storage[64];
  ByteQueue queue(MutableUText(storage, sizeof storage));
  const std::string content(50, 'x');
  // 50 + 16 = 66 bytes meet 64 bytes of storage, so Append takes 64 and returns the two that did
  // not fit.
  EXPECT_EQ(queue.Append(UText(content + "0123456789abcdef")).ToStdString(), "ef");
  queue.Consume(0);
  EXPECT_EQ(queue.Size(), 64u);
  // 64 - 48 leaves 16 bytes: the last two x and the 14 characters that fitted after them.
  queue.Consume(48);
  EXPECT_EQ(queue.Content().ToStdString(), "xx0123456789abcd");
  EXPECT_EQ(queue.Content().begin, storage);
  queue.Consume(queue.Size());
  EXPECT_EQ(queue.Size(), 0u);
  queue.Append(UText("after"));
  EXPECT_EQ(queue.Content().ToStdString(), "after");
}

}  // namespace
