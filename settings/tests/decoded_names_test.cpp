// Stored names of settings and sites read in the local text encoding that is in force.
#include "settings/decoded_names.h"

#include <gtest/gtest.h>

#include "text/charset/client_transcode.h"
#include "text/charset/icu_result.h"

namespace {

class DecodedNames : public ::testing::Test {
 protected:
  // The encoding is shared through the returned reference, so a test that left its own in place
  // would change how later tests decode.
  void TearDown() override { LocalTextEncoding() = saved_; }
  IANANamedTextEncoding saved_ = LocalTextEncoding();
};

TEST_F(DecodedNames, EscapesAreReadInTheLocalEncoding) {
  const struct {
    const char* encoding;
    const char* stored;
    const char* decoded;
  } cases[] = {
      {"utf-8", "__Group_0_a%20b", "__Group_0_a b"},
      {"utf-8", "caf%C3%A9", "caf\xC3\xA9"},
      {"utf-8", "100%zz", "100%zz"},
      {"ISO-8859-1", "caf%E9", "caf\xC3\xA9"},
      {"US-ASCII", "lab%2Fsite", "lab/site"},
  };
  for (const auto& c : cases) {
    LocalTextEncoding() = IANANamedTextEncoding(UText(c.encoding));
    EXPECT_EQ(DecodedStoredName(UText(c.stored)), c.decoded) << c.encoding << " " << c.stored;
  }
}

TEST_F(DecodedNames, BytesThatAreNoTextOfTheEncodingRaise) {
  LocalTextEncoding() = IANANamedTextEncoding(UText("US-ASCII"));
  EXPECT_THROW(DecodedStoredName(UText("caf%E9")), CharacterSetResult);
  LocalTextEncoding() = IANANamedTextEncoding(UText("EUC-JP"));
  // C6 begins a two-byte EUC-JP character, and the second byte never comes.
  EXPECT_THROW(DecodedStoredName(UText("%C6")), CharacterSetResult);
}

}  // namespace
