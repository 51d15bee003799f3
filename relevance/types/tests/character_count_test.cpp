// The searches' fast character count agrees with the lead-byte count of the text layer on
// every sub-range of texts with ASCII runs, multi-byte characters, stray continuation bytes
// and sequences cut off at the end of a range.
#include <gtest/gtest.h>

#include <string>

#include "relevance/types/substring_support.h"
#include "text/strings/text_range_utilities.h"

TEST(CharacterCount, AgreesWithTheLeadByteCount) {
  const std::string texts[] = {
      "abcdefghijklmnopqrstuvwxyz",
      "abcdefg\xc3\xa9hijklmnop\xe6\x97\xa5qrstuvw\xf0\x9f\x98\x80xyz0123456789",
      "\x80\x80\x80\xbf abcdefgh \xc3",
      "\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xe6\x97",
      std::string("12345678\0\xff\xfe\xdf\xe0\xef\xf0\xf7", 16),
  };
  for (const std::string& t : texts) {
    const UText text(t);
    for (std::size_t from = 0; from <= t.size(); ++from) {
      for (std::size_t to = from; to <= t.size(); ++to) {
        ASSERT_EQ(CharactersBetween(text, from, to), CountUTF8Characters(UText(t.data() + from, t.data() + to)))
            << from << " " << to << " of " << t;
      }
    }
  }
}
