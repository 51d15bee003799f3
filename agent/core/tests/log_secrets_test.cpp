#include "agent/core/log_secrets.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "text/charset/client_transcode.h"

namespace {

std::string Masked(const std::string& text) { return LogSecrets::Masked(UText(text)); }

TEST(LogSecrets, HeldTextsAreMaskedWhereverALineHoldsThem) {
  EXPECT_FALSE(LogSecrets::Any());
  EXPECT_EQ(Masked("copy /tmp/s3cr3t/a failed"), "copy /tmp/s3cr3t/a failed");
  {
    const LogSecrets::Hold hold({"s3cr3t", "", "s3cr3t-long"});
    EXPECT_TRUE(LogSecrets::Any());
    const struct {
      std::string line, logged;
    } cases[] = {
        {"Retry error, attempt 3 failed for copy (/tmp/s3cr3t/a, /tmp/b)",
         "Retry error, attempt 3 failed for copy (/tmp/****/a, /tmp/b)"},
        {"s3cr3ts3cr3t and s3cr3t", "******** and ****"},
        // The longer secret holding the shorter is masked whole.
        {"x=s3cr3t-long", "x=****"},
        {"nothing held here", "nothing held here"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Masked(c.line), c.logged) << c.line;
    {
      const LogSecrets::Hold other({"s3cr3t"});
      EXPECT_EQ(Masked("s3cr3t"), "****");
    }
    // The same text held twice stays masked while one holder remains.
    EXPECT_EQ(Masked("s3cr3t"), "****");
  }
  EXPECT_FALSE(LogSecrets::Any());
  EXPECT_EQ(Masked("s3cr3t"), "s3cr3t");
}

// A secret shorter than the mask is masked where it stands as a value a command carried (a whole
// path component, a whole quoted text), never as a bare word or number of the line's own, nor
// inside one: the rest of the line stays readable and no pattern of masks tells the secret.
TEST(LogSecrets, AShortSecretIsMaskedOnlyWhereItStandsAsAValue) {
  {
    const LogSecrets::Hold hold({"e", "0", "ab", "s3cr3t"});
    const struct {
      std::string line, logged;
    } cases[] = {
        {"Command succeeded appendfile (action:40)", "Command succeeded appendfile (action:40)"},
        {"Command failed (Copy of '/tmp/missing/e/file' to '/tmp/copied')",
         "Command failed (Copy of '/tmp/missing/****/file' to '/tmp/copied')"},
        {"failed for CopyFile (/tmp/0, /tmp/b/0.txt)", "failed for CopyFile (/tmp/****, /tmp/b/0.txt)"},
        {"open /tmp/ab: No such file", "open /tmp/****: No such file"},
        {"holds \"0\", not 'ab' or \"e'", "holds \"****\", not '****' or \"e'"},
        // The line's own numbers and words: an exit code, an error number, a word.
        {"error 10054 at 0x0", "error 10054 at 0x0"},
        {"exit code 0.", "exit code 0."},
        {"Process exited with code 0", "Process exited with code 0"},
        {"e", "e"},
        {"e-ab e_ab caf\xc3\xa9" "e", "e-ab e_ab caf\xc3\xa9" "e"},
        {"caf\xc3\xa9 e\xc3\xa9", "caf\xc3\xa9 e\xc3\xa9"},
        // A secret of the mask's length or longer is masked wherever it is.
        {"xs3cr3ty", "x****y"},
    };
    for (const auto& c : cases) EXPECT_EQ(Masked(c.line), c.logged) << c.line;
  }
  EXPECT_FALSE(LogSecrets::Any());
}

// A space, a quote, "%", "/", a non-ASCII character and a control byte, in every form the
// agent writes them into a line: as they are, log-escaped, percent-encoded as a string (local
// encoding UTF-8) and as a binary string, and as the hexadecimal of a byte-form path.
TEST(LogSecrets, EachFormTheAgentWritesASecretInIsMasked) {
  const IANANamedTextEncoding local = LocalTextEncoding();
  LocalTextEncoding() = IANANamedTextEncoding(UText("utf-8"));
  {
    const LogSecrets::Hold hold({"a b\"%/\xc3\xa9\x07z", "k2 v/w", std::string(1100, 'q')});
    const struct {
      std::string line, logged;
    } cases[] = {
        {"copy of '/tmp/a b\"%/\xc3\xa9\x07z' failed", "copy of '/tmp/****' failed"},
        {"holds \"a b\"%/\xc3\xa9\\x07z\", which is not a number", "holds \"****\", which is not a number"},
        {"'http://h/x?a b\"%25/%c3%a9%07z' http failure code 404", "'http://h/x?****' http failure code 404"},
        {"url=http%3a%2f%2fh%2fa%20b%22%25%2f%c3%a9%07z,sha1=null", "url=http%3a%2f%2fh%2f****,sha1=null"},
        {"Delete of '2f746d702f6120622225" "2fc3a9077a' failed", "Delete of '2f746d702f****' failed"},
        // The shorter secret lies inside the longer one's form: the longer is masked whole.
        {"name=k2%20v%2fw", "name=****"},
        {"name=k2 v/w and k2", "name=**** and k2"},
        // A line keeps the first 1024 bytes of an outside text and its length.
        {"x " + std::string(1024, 'q') + " ... (1100 bytes) y", "x **** y"},
        {"A%20B%22%25 6120622225 a b", "A%20B%22%25 6120622225 a b"},
    };
    // Compared, not printed: a failure names the line as it should be logged.
    for (const auto& c : cases) EXPECT_TRUE(Masked(c.line) == c.logged) << c.logged;
  }
  EXPECT_FALSE(LogSecrets::Any());
  LocalTextEncoding() = local;
}

}  // namespace
