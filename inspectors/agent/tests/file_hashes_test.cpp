// The file-hash family over the cryptography facet, compared with md5sum, sha1sum, sha224sum,
// sha256sum, sha384sum and openssl dgst for files of 0, 2049 and a million bytes.
#include <gtest/gtest.h>

#include <string>

#include "crypto/tests/crypto_test_context.h"
#include "data/system/tests/scratch_tree.h"
#include "relevance/types/tests/evaluation_support.h"
#include "testsupport/peer.h"

namespace {

// Takes each digest twice, once through the expression and once through a command-line tool, and
// compares the two texts. The digest test passes a guard built on CryptoTestContext to Evaluate,
// inside InStartedModule; the last test leaves the guard out and expects the missing facet to be
// reported.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The first field the command prints for the file.
std::string DigestBy(const std::string& command, const std::string& path) {
  std::string out = TestPeer::Run(command + " '" + path + "'");
  // openssl prints the digest last, after a label with the path, while the other tools print it
  // first; this brings both to the same form.
  if (command.rfind("openssl", 0) == 0) out = out.substr(out.rfind(' ') + 1);
  return out.substr(0, out.find_first_of(" \n"));
}

TEST(FileHashes, MatchTheCommandLineDigests) {
  InStartedModule([] {
    CryptoTestContext context;
    CompiledGuardPtr guard(CompiledGuard::Create(&context));
    ScratchTree tree;
    struct Digest {
      // Two spellings such as sha2_256 and sha256 share one command, so they must give the same
      // digest.
      const char* property;
      const char* command;
    } digests[] = {
        {"md5", "md5sum"},           {"sha1", "sha1sum"},       {"sha2_224", "sha224sum"},
        {"sha224", "sha224sum"},     {"sha2_256", "sha256sum"}, {"sha256", "sha256sum"},
        {"sha2_384", "sha384sum"},   {"sha384", "sha384sum"},   {"sha2_512", "openssl dgst -sha512"},
        {"sha512", "openssl dgst -sha512"},
    };
    for (std::size_t size : {std::size_t{0}, std::size_t{2049}, std::size_t{1000000}}) {
      std::string bytes(size, '\0');
      // i * 7 alone would repeat every 256 bytes; adding i / 251 shifts the pattern, so swapped or
      // repeated blocks tend to change the digest.
      for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
      const std::string path = tree.Write("f" + std::to_string(size), bytes);
      for (const Digest& d : digests)
        EXPECT_EQ(Evaluate(*guard, std::string(d.property) + " of file " + Quoted(path)),
                  "string: " + DigestBy(d.command, path))
            << d.property << " of " << size << " bytes";
    }
    EXPECT_EQ(Evaluate(*guard, "sha1 of file " + Quoted(tree.At("missing"))), "Error: ArgumentDoesNotExist");
  });
}

TEST(FileHashes, NeedTheCryptographyFacet) {
  ScratchTree tree;
  EXPECT_EQ(Evaluate("md5 of file " + Quoted(tree.Write("f", "x"))), "Error: NoInspectorContext");
}

}  // namespace
