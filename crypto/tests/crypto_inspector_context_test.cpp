// The cryptography facet over OpenSSL: every string-hash spelling and file digests against
// `openssl dgst`, the block-wise feeding with its interrupter checks, MD5 refused when the
// library's properties select FIPS (Debian's OpenSSL has no FIPS provider, so there every
// digest then fails, and only MD5 with the FIPS text), and the random inspectors' ranges.
#include <gtest/gtest.h>

#include <set>

#include <openssl/evp.h>

#include "crypto/crypto_module.h"
#include "crypto/tests/crypto_test_context.h"
#include "crypto/tests/crypto_test_support.h"
#include "data/system/tests/scratch_tree.h"
#include "platform/files/file_error.h"
#include "testsupport/peer.h"

namespace {

using CryptoTest::InChild;

// A string literal, in pieces joined with "&" where it is longer than one literal may be.
std::string Literal(const std::string& text) {
  // Pieces are cut at 900 bytes and nothing is escaped, so a text must not hold a double quote. An
  // empty text still gives one empty literal, ("").
  std::string literal = "(\"" + text.substr(0, 900) + "\"";
  // The 5040-byte text below becomes five pieces of 900 and one of 540. The parentheses around the
  // whole make "of" apply to the joined text and not to the first piece alone.
  for (std::size_t at = 900; at < text.size(); at += 900) literal += " & \"" + text.substr(at, 900) + "\"";
  return literal + ")";
}

// With -r the tool prints the digest, a space and then the input's name, so cutting at the first
// space leaves the bare hexadecimal digits.
std::string TheirDigest(const std::string& name, const std::string& bytes) {
  const std::string output = TestPeer::RunWithStdin("openssl dgst -" + name + " -r", bytes);
  return output.substr(0, output.find(' '));
}

// Counts the checks; answers "stop" every time, so each check also restarts the slice.
struct CountingInterrupter : InspectorInterrupter {
  // Both counts run on over all digests made through one context, so a test reads totals, not the
  // figures of its latest digest.
  int checks = 0;
  int restarts = 0;
  bool MayContinue() override {
    ++checks;
    return false;
  }
  void RestartTiming() override { ++restarts; }
};

}  // namespace

TEST(CryptoInspectorContext, EveryStringHashIsOpenSSLsDigest) {
  InStartedModule([] {
    struct Spelling {
      const char* phrase;
      const char* digest;
    };
    // The first column is the inspector's phrase, the second the tool's option. Each SHA-2 size
    // has two phrases, with and without the "2_", that must give the same digest.
    const Spelling spellings[] = {{"md5", "md5"},         {"sha1", "sha1"},       {"sha2_224", "sha224"},
                                  {"sha224", "sha224"},   {"sha2_256", "sha256"}, {"sha256", "sha256"},
                                  {"sha2_384", "sha384"}, {"sha384", "sha384"},   {"sha2_512", "sha512"},
                                  {"sha512", "sha512"}};
    std::string long_text;
    while (long_text.size() < 5000) long_text += "The quick brown fox jumps over the lazy dog. ";
    // The empty text, plain ASCII, a two-byte UTF-8 character and a text longer than two blocks of
    // 2048 bytes.
    const std::string texts[] = {"", "abc", "caf\xc3\xa9", long_text};
    CryptoTestContext context;
    CompiledGuardPtr guard(CompiledGuard::Create(&context));
    for (const Spelling& s : spellings) {
      for (const std::string& text : texts) {
        const std::string expression = std::string(s.phrase) + " of " + Literal(text);
        EXPECT_EQ(Evaluate(*guard, expression), "string: " + TheirDigest(s.digest, text))
            << s.phrase << " " << text.size();
      }
    }
    // Fixed digests make these two checks independent of the command line tool. The second also
    // takes its operand from another inspector instead of a literal.
    EXPECT_EQ(Evaluate(*guard, "sha1 of \"\""), "string: da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(Evaluate(*guard, "sha256 of (base64 decode \"YWJj\")"),
              "string: ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  });
}

TEST(CryptoInspectorContext, FilesAreDigestedWholeAcrossBlocks) {
  InStartedModule([] {
    ScratchTree tree;
    CryptoTestContext context;
    unsigned seed = 1;
    // The sizes sit on both sides of the 2048-byte block: one short, exact, one over. 100000 is 48
    // full blocks and a rest of 1696 bytes, so a lost or repeated last block would change the
    // digest.
    for (std::size_t size : {0u, 1u, 2047u, 2048u, 2049u, 100000u}) {
      const std::string bytes = TestPeer::Bytes(size, seed++);
      const FileLocation file(tree.Write("f" + std::to_string(size), bytes));
      // HashFile returns the bare digits, without the "string: " that Evaluate puts before a
      // value.
      EXPECT_EQ(context.HashFile(file, HashDigestAlgorithm::SHA256), TheirDigest("sha256", bytes)) << size;
      EXPECT_EQ(context.HashFile(file, HashDigestAlgorithm::MD5), TheirDigest("md5", bytes)) << size;
    }
    // A missing path and a folder are told apart by the type thrown.
    EXPECT_THROW(context.HashFile(FileLocation(tree.At("missing")), HashDigestAlgorithm::SHA1), FileIOError);
    EXPECT_THROW(context.HashFile(FileLocation(tree.Folder("folder")), HashDigestAlgorithm::SHA1), DirectoryFoundError);
    // "f1" was written by the loop above, so the algorithm is the only thing left to refuse.
    // HashText must refuse the same value in the same way.
    EXPECT_THROW(context.HashFile(FileLocation(tree.At("f1")), static_cast<HashDigestAlgorithm>(6)),
                 InvalidHashAlgorithm);
    EXPECT_THROW(context.HashText(UText("abc"), static_cast<HashDigestAlgorithm>(6)), InvalidHashAlgorithm);
  });
}

TEST(CryptoInspectorContext, LongDigestsRestartTheSliceAndGoOn) {
  InStartedModule([] {
    ScratchTree tree;
    // Declared before the context, which is given its address, so it is destroyed after it.
    CountingInterrupter interrupter;
    CryptoTestContext context(&interrupter);
    // 10241 bytes: five full blocks and a sixth of a single byte.
    const std::string bytes = TestPeer::Bytes(5 * 2048 + 1, 7);
    EXPECT_EQ(context.HashText(UText(bytes), HashDigestAlgorithm::SHA512), TheirDigest("sha512", bytes));
    // One check for each block, the one-byte block included. Every check was answered with a
    // refusal, yet the digest above is complete: a refusal leads to a restart of the timing, not
    // to an abandoned digest.
    EXPECT_EQ(interrupter.checks, 6);
    EXPECT_EQ(interrupter.restarts, 6);
    const FileLocation file(tree.Write("f", bytes));
    EXPECT_EQ(context.HashFile(file, HashDigestAlgorithm::SHA1), TheirDigest("sha1", bytes));
    // Six more on top of the first six, so files are fed in blocks of the same size as text.
    EXPECT_EQ(interrupter.checks, 12);
    // Nothing to feed, nothing to check.
    EXPECT_EQ(context.HashText(UText(""), HashDigestAlgorithm::MD5), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(interrupter.checks, 12);
  });
}

TEST(CryptoInspectorContext, Md5IsRefusedWhenThePropertiesSelectFips) {
  InStartedModule([] {
    // The switch changes the defaults of the whole process, which the child started for this body
    // keeps away from the other cases.
    ASSERT_EQ(EVP_default_properties_enable_fips(nullptr, 1), 1);
    CryptoTestContext context;
    CompiledGuardPtr guard(CompiledGuard::Create(&context));
    // Results are gathered while the FIPS properties are on and compared only after they are off
    // again.
    const std::string md5 = Evaluate(*guard, "md5 of \"abc\"");
    // Without a FIPS provider nothing offers SHA-256 either: the library's own failure passes.
    const std::string sha256 = Evaluate(*guard, "sha256 of \"abc\"");
    ScratchTree tree;
    // Stays empty if nothing is thrown, and then the comparison with the message below fails.
    std::string file;
    try {
      context.HashFile(FileLocation(tree.Write("f", "abc")), HashDigestAlgorithm::MD5);
    } catch (const InvalidHashFipsAlgorithm& e) {
      file = e.GetErrorText().ToStdString();
    }
    // Must come before the last check, which shows that the same context and guard give MD5 again
    // once the properties are back.
    ASSERT_EQ(EVP_default_properties_enable_fips(nullptr, 0), 1);
    EXPECT_EQ(md5, "Error: InvalidHashFipsAlgorithm");
    // Only the name of the failure is looked for, because the rest of the text is not fixed here.
    EXPECT_NE(sha256.find("NewDigestBIOFailed)"), std::string::npos) << sha256;
    EXPECT_EQ(file, "Hash algorithm not available in fips mode");
    EXPECT_EQ(Evaluate(*guard, "md5 of \"abc\""), "string: 900150983cd24fb0d6963f7d28e17f72");
  });
}

TEST(CryptoInspectorContext, DigestsWaitForTheModule) {
  // The child never calls InitializeCryptoModule, so the digest has to report the missing start-up
  // while the random number still comes out.
  EXPECT_EQ(InChild([] {
              CryptoTestContext context;
              CompiledGuardPtr guard(CompiledGuard::Create(&context));
              // Random numbers need no start-up.
              return Evaluate(*guard, "sha1 of \"abc\"") + "|" + Evaluate(*guard, "random integer of 0");
            }),
            "Error: OpenSSLNotInitialized|integer: 0");
}

TEST(CryptoInspectorContext, RandomIntegersStayInTheirRange) {
  InStartedModule([] {
    CryptoTestContext context;
    CompiledGuardPtr guard(CompiledGuard::Create(&context));
    // Sets drop repeated values, so after 300 draws they show which values occurred at all. With
    // evenly spread draws, missing one of four values has a chance of about 4 * 0.75^300, which is
    // negligible.
    std::set<std::string> zero, one, minusThree, wide;
    for (int i = 0; i < 300; ++i) {
      zero.insert(Evaluate(*guard, "random integer of 0"));
      one.insert(Evaluate(*guard, "random integer of 1"));
      // A negative limit turns the range round: -3 gives -3 to 0, both ends included, as 1 gives 0
      // to 1.
      minusThree.insert(Evaluate(*guard, "random integer of (-3)"));
      wide.insert(Evaluate(*guard, "random integer"));
    }
    EXPECT_EQ(zero, (std::set<std::string>{"integer: 0"}));
    EXPECT_EQ(one, (std::set<std::string>{"integer: 0", "integer: 1"}));
    EXPECT_EQ(minusThree, (std::set<std::string>{"integer: -3", "integer: -2", "integer: -1", "integer: 0"}));
    // Not cached: fresh values every time, of both signs.
    EXPECT_GT(wide.size(), 290u);
    bool negative = false;
    // rfind with position 0 matches at the start only, so this asks whether the text begins with a
    // minus sign after the type.
    for (const std::string& w : wide) negative = negative || w.rfind("integer: -", 0) == 0;
    EXPECT_TRUE(negative);
    // The smallest 64-bit integer is written as a subtraction because its magnitude,
    // 9223372036854775808, does not fit a signed 64-bit number. As a limit it yields an error,
    // while the largest integer below is accepted.
    EXPECT_EQ(Evaluate(*guard, "random integer of (-9223372036854775807 - 1)"), "Error: ArgumentDoesNotExist");
    const std::string top = Evaluate(*guard, "random integer of 9223372036854775807 >= 0");
    EXPECT_EQ(top, "boolean: True");
  });
}

TEST(CryptoInspectorContext, RandomFloatingPointsLieInTheUnitInterval) {
  InStartedModule([] {
    CryptoTestContext context;
    CompiledGuardPtr guard(CompiledGuard::Create(&context));
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
      // The two phrases are separate draws, so each bound is tested on a number of its own. Both
      // ends of the interval are allowed.
      EXPECT_EQ(Evaluate(*guard, "random floating point >= 0 and random floating point <= 1"), "boolean: True");
      seen.insert(Evaluate(*guard, "random floating point"));
    }
    // Less than 100 is asked for, since two different numbers may print as the same text.
    EXPECT_GT(seen.size(), 90u);
  });
}
