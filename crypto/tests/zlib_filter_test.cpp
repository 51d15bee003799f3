// The zlib filters against python's zlib and gzip modules.
#include <gtest/gtest.h>

#include <string>

#include "crypto/tests/crypto_test_support.h"
#include "crypto/zlib_filter.h"
#include "testsupport/peer.h"

using namespace CryptoTest;

namespace {

// The program is wrapped in single quotes, so its own text must not contain one.
std::string Python(const std::string& program, const std::string& input) {
  return TestPeer::RunWithStdin("python3 -c '" + program + "'", input);
}

TEST(ZlibFilter, OneShotKindsAgreeWithPython) {
  std::string text;
  // 7919 and 1000 share no factor, so the numbers run through all of 0 to 999 in scattered order
  // (0, 919, 838) and then repeat, three rounds in 3000 lines.
  for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i * 7919 % 1000) + "\r\n";
  // The empty string checks a stream that carries no data, only its framing.
  for (const std::string& input : {std::string(), text}) {
    EXPECT_EQ(Python("import sys,zlib; sys.stdout.buffer.write(zlib.decompress(sys.stdin.buffer.read()))",
                     ZlibCompress(UText(input))),
              input);
    EXPECT_EQ(Python("import sys,gzip; sys.stdout.buffer.write(gzip.decompress(sys.stdin.buffer.read()))",
                     ZlibGzipCompress(UText(input))),
              input);
    EXPECT_EQ(ZlibDecompress(UText(Python("import sys,zlib; sys.stdout.buffer.write(zlib.compress(sys.stdin.buffer.read(), 9))", input))), input);
    EXPECT_EQ(ZlibGzipDecompress(UText(Python("import sys,gzip; sys.stdout.buffer.write(gzip.compress(sys.stdin.buffer.read()))", input))), input);
  }
}

TEST(ZlibFilter, FailuresCarryZlibsMessage) {
  const std::string gzip = ZlibGzipCompress(UText("abc"));
  try {
    // A gzip stream opens with the bytes 1f 8b; read as a zlib header that is 8075, which is not a
    // multiple of 31, so the header check fails.
    ZlibDecompress(UText(gzip));
    FAIL() << "a gzip stream was read as zlib";
  } catch (const ZlibException& failure) {
    EXPECT_STREQ(failure.what(), "incorrect header check (ZlibException)");
    EXPECT_EQ(std::string(failure.GetMessage().View()), "incorrect header check (ZlibException)");
  }
  const std::string zlib = ZlibCompress(UText("abcdefgh"));
  try {
    // Cutting three bytes removes most of the four-byte Adler-32 trailer. The compressed data is
    // still whole, so zlib only waits for more input and has no message to give, which leaves the
    // class name alone.
    ZlibDecompress(UText(zlib.substr(0, zlib.size() - 3)));
    FAIL() << "a truncated stream was read";
  } catch (const ZlibException& failure) {
    EXPECT_STREQ(failure.what(), "ZlibException");
  }
}

}  // namespace
