// Relevance texts over the Base64, hexadecimal, percent, trimming, tuple-string, format and
// rope families, with their exact answers.
#include <gtest/gtest.h>

#include "relevance/types/tests/evaluation_support.h"

TEST(Base64, EncodeAndLenientDecode) {
  CheckAnswers({
      {"base64 encode \"\"", "string: "},
      {"base64 decode \"\"", "string: "},
      {"base64 encode \"abc\"", "string: YWJj"},
      {"base64 encode \"ab\"", "string: YWI="},
      {"base64 encode \"a\"", "string: YQ=="},
      {"base64 decode \"YWJj\"", "string: abc"},
      {"base64 decode \"YW Jj\"", "string: abc"},
      {"base64 decode \"YWJj==\"", "string: abc"},
      {"base64 decode \"YQ\"", "string: a"},
      {"base64 decode \"Y\"", "string: "},
      {"base64 encode (percent decode \"a%20b\")", "string: YSBi"},
      {"base64 encode \"é\"", "string: w6k="},
  });
}
