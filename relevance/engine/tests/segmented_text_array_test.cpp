// The list of owned texts: stable elements, exact lookup, index checks and a failing source.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "relevance/engine/segmented_text_array.h"

namespace {
// Copies by length, so the text needs no terminator.
std::string Text(UText text) { return std::string(text.begin, text.Length()); }
}  // namespace

TEST(SegmentedTextArray, ElementsStayPutAsTheArrayGrows) {
  SegmentedTextArray array;
  std::vector<const char*> addresses;
  for (int i = 0; i < 200; ++i) {
    // Lengths run from 0 to 89 and then start again, so i = 90 appends an empty text and i = 117
    // appends 27 times 'n'. The source string dies with this statement, so the later comparison
    // needs the array to hold its own copy.
    array.Append(UText(std::string(static_cast<std::size_t>(i % 90), static_cast<char>('a' + i % 26))));
    addresses.push_back(array.At(static_cast<std::uint32_t>(i)).begin);
  }
  ASSERT_EQ(array.Count(), 200u);
  // Runs only after the last append, so an element moved by later growth shows up as a changed
  // address.
  for (std::uint32_t i = 0; i < 200; ++i) {
    EXPECT_EQ(array.At(i).begin, addresses[i]);
    EXPECT_EQ(Text(array.At(i)), std::string(i % 90, static_cast<char>('a' + i % 26)));
  }
  // The index equal to the count is the first one out of range.
  EXPECT_THROW(array.At(200), BadIndex);
}

TEST(SegmentedTextArray, ContainsComparesWholeTexts) {
  SegmentedTextArray array;
  // An empty array does not hold even the empty text.
  EXPECT_FALSE(array.Contains(UText("")));
  array.Append(UText(""));
  array.Append(UText("abcd"));
  const struct {
    const char* text;
    bool found;
  } cases[] = {{"", true}, {"abcd", true}, {"abc", false}, {"ABCD", false}, {"abcde", false}};
  for (const auto& c : cases) EXPECT_EQ(array.Contains(UText(c.text)), c.found) << c.text;

  // With "abcd" as the sole element, neither the empty text nor a shorter prefix may match.
  SegmentedTextArray nonEmpty;
  nonEmpty.Append(UText("abcd"));
  EXPECT_FALSE(nonEmpty.Contains(UText("")));
  EXPECT_FALSE(nonEmpty.Contains(UText("abc")));
}

TEST(SegmentedTextArray, InitFromReplacesAndAFailingSourceLeavesItEmpty) {
  SegmentedTextArray array;
  array.Append(UText("stale"));
  array.InitFrom([](SegmentedTextArray& target) {
    target.Append(UText("one"));
    target.Append(UText(std::string(100, 'x')));
  });
  ASSERT_EQ(array.Count(), 2u);
  EXPECT_EQ(Text(array.At(0)), "one");
  EXPECT_FALSE(array.Contains(UText("stale")));

  // The source throws after appending 1600 bytes; the exception must reach the caller and the
  // partial content must go.
  EXPECT_THROW(array.InitFrom([](SegmentedTextArray& target) {
    for (int i = 0; i < 20; ++i) target.Append(UText(std::string(80, 'y')));
    throw std::runtime_error("source failed");
  }),
               std::runtime_error);
  EXPECT_EQ(array.Count(), 0u);
}
