// The general inspectors as a user of evalq meets them: a query file whose answers, failures
// included, are the tool's report lines.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <openssl/crypto.h>

#include "program_run.h"
#include "testsupport/unlistable_proc.h"

// Runs nine unrelated questions through one query file and compares the entire output; two of them
// fail on purpose, and the exit status must still be 0.
TEST(EvalqGeneralInspectors, QueryFileAnswers) {
  TemporaryFolder folder;
  const std::string root = folder.Path() + "/root";
  std::filesystem::create_directories(root + "/var/opt/TVKClient");
  // Percent escapes in a query's string literal are decoded before the inspector sees them, so %25
  // stands for a percent sign: "%2541%254a" reaches percent decode as "%41%4a" and comes out as
  // "AJ". Likewise "a%2520b" ends as "a b", whose base64 is YSBi, and %22 puts quotes inside the
  // JSON text.
  const std::string questions =
      "Q: percent decode \"%2541%254a\"\n"
      "Q: base64 encode (percent decode \"a%2520b\")\n"
      "Q: hexadecimal integer \"00ff\"\n"
      "Q: (format \"{0} and {1}\" + \"a\" + 2) as string\n"
      "Q: tuple string items of \"a, ( b, c ), d\"\n"
      "Q: (rope \"ab\" & \"cd\") contains \"bc\"\n"
      "Q: names of keys of json of \"{%22b%22: 1, %22a%22: [2]}\"\n"
      "Q: (format \"{0}\") as string\n"
      "Q: hexadecimal string \"ff\"\n";
  const std::string file = folder.Write("in.qna", questions);
  const ProgramResult result = RunEvalq({file}, "", root, folder.Path(), {{"LANG", "C.UTF-8"}});
  EXPECT_EQ(result.status, 0);
  // The keys come back as a, b though the JSON has b first, and the parenthesised "b, c" stays one
  // tuple item. The byte ff alone is not valid UTF-8, hence the conversion error.
  EXPECT_EQ(result.out,
            "Q: percent decode \"%2541%254a\"\nA: AJ\n\n"
            "Q: base64 encode (percent decode \"a%2520b\")\nA: YSBi\n\n"
            "Q: hexadecimal integer \"00ff\"\nA: 255\n\n"
            "Q: (format \"{0} and {1}\" + \"a\" + 2) as string\nA: a and 2\n\n"
            "Q: tuple string items of \"a, ( b, c ), d\"\nA: a\nA: b, c\nA: d\n\n"
            "Q: (rope \"ab\" & \"cd\") contains \"bc\"\nA: True\n\n"
            "Q: names of keys of json of \"{%22b%22: 1, %22a%22: [2]}\"\nA: a\nA: b\n\n"
            "Q: (format \"{0}\") as string\n"
            "E: The expression could not be evaluated: Invalid format argument count: expected 1, found 0\n\n"
            "Q: hexadecimal string \"ff\"\nE: Input is not valid hexadecimal. Error is: CharacterSetResult: "
            "UErrorCode=12 [U_ILLEGAL_CHAR_FOUND] in ucnv_toUnicode [\"\\xff\"]\n\n");
}

// Picks questions whose answers can be compared exactly: "YWJj" decodes to "abc", a standard
// SHA-256 test input, and a random integer of 0 is expected to be 0.
TEST(EvalqGeneralInspectors, HashesRandomValuesAndTheCryptographicModule) {
  TemporaryFolder folder;
  const std::string root = folder.Path() + "/root";
  std::filesystem::create_directories(root + "/var/opt/TVKClient");
  const std::string questions =
      "Q: sha256 of (base64 decode \"YWJj\")\n"
      "Q: md5 of \"\"\n"
      "Q: random integer of 0\n"
      "Q: fips mode of cryptography\n"
      "Q: desired fips mode of cryptography\n"
      "Q: fips mode failure message of cryptography\n"
      "Q: version of cryptography\n";
  const std::string file = folder.Write("in.qna", questions);
  const ProgramResult result = RunEvalq({file}, "", root, folder.Path(), {{"LANG", "C.UTF-8"}});
  EXPECT_EQ(result.status, 0);
  // The version line is taken from the OpenSSL library this test runs with, so it holds across
  // upgrades as long as evalq loads the same library.
  EXPECT_EQ(result.out,
            "Q: sha256 of (base64 decode \"YWJj\")\nA: ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\n\n"
            "Q: md5 of \"\"\nA: d41d8cd98f00b204e9800998ecf8427e\n\n"
            "Q: random integer of 0\nA: 0\n\n"
            "Q: fips mode of cryptography\nA: False\n\n"
            "Q: desired fips mode of cryptography\nA: False\n\n"
            "Q: fips mode failure message of cryptography\nE: Singular expression refers to nonexistent object.\n\n"
            "Q: version of cryptography\nA: " + std::string(OpenSSL_version(OPENSSL_VERSION)) + "\n\n");
}

// A process listing that cannot be read is an error in the answer, never "no processes"; the
// process of an id is read without the listing.
TEST(EvalqGeneralInspectors, AnUnlistableProcessFolderIsAnErrorNotAnEmptyList) {
  TemporaryFolder folder;
  const std::string root = folder.Path() + "/root";
  std::filesystem::create_directories(root + "/var/opt/TVKClient");
  // One file serves both runs, so the difference in answers comes from the listing alone.
  const std::string file = folder.Write("in.qna",
                                        "Q: number of processes\n"
                                        "Q: exists process \"evalq\"\n"
                                        "Q: exists process 1\n");
  const ProgramResult listed = RunEvalq({file}, "", root, folder.Path(), {{"LANG", "C.UTF-8"}});
  EXPECT_EQ(listed.status, 0);
  // The number of processes varies by machine, so the check is that a count was given and, next,
  // that it is not 0.
  EXPECT_NE(listed.out.find("Q: number of processes\nA: "), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out.find("Q: number of processes\nA: 0\n"), std::string::npos) << listed.out;
  // evalq is itself running while it answers, so a working listing must contain it.
  EXPECT_NE(listed.out.find("Q: exists process \"evalq\"\nA: True\n"), std::string::npos) << listed.out;

  const ProgramResult unlisted =
      RunEvalqAt(EVALQ_PROGRAM, {file}, "", root, folder.Path(), {{"LANG", "C.UTF-8"}}, TestPeer::MakeProcUnlistable);
  ASSERT_EQ(unlisted.status, 0) << unlisted.err;
  // An "exists" question must pass the listing error on too, not turn it into False.
  EXPECT_EQ(unlisted.out,
            "Q: number of processes\n"
            "E: The expression could not be evaluated: File error \"11FileIOError\" on \"/proc\"\n\n"
            "Q: exists process \"evalq\"\n"
            "E: The expression could not be evaluated: File error \"11FileIOError\" on \"/proc\"\n\n"
            "Q: exists process 1\nA: False\n\n");
}

// A process that has lost its argument vector (here a zombie) is still answered: its command
// line arguments are the words of the system's summary of it, its program's name.
TEST(EvalqGeneralInspectors, AZombieHasItsArgumentSummaryAsCommandLine) {
  TemporaryFolder folder;
  const std::string root = folder.Path() + "/root";
  std::filesystem::create_directories(root + "/var/opt/TVKClient");
  const pid_t child = fork();
  if (child == 0) {
    // If exec fails, the child must leave at once, or it would carry on as a second copy of the
    // test program.
    execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  const std::string proc = "/proc/" + std::to_string(child);
  // Reads to the end of the stream; a file that cannot be opened gives an empty string.
  auto contents = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  using namespace std::string_literals;
  // Until exec takes effect the child still shows the test program's arguments, and killing it
  // then would leave the wrong name in the summary. The literal is split because "\0" followed
  // directly by "30" would be read as the octal escape \030, and the s suffix keeps the embedded
  // nulls. The wait is bounded at about 30 seconds.
  for (int i = 0; i < 3000 && contents(proc + "/cmdline") != "sleep\0" "30\0"s; ++i) usleep(10000);
  kill(child, SIGKILL);
  // Not reaped yet: listed without an argument vector.
  for (int i = 0; i < 3000 && !contents(proc + "/cmdline").empty(); ++i) usleep(10000);
  const std::string process = "(process whose (pid of it = " + std::to_string(child) + "))";
  const std::string file = folder.Write("in.qna", "Q: command line arguments of " + process + "\n");
  const ProgramResult result = RunEvalq({file}, "", root, folder.Path(), {{"LANG", "C.UTF-8"}});
  // Reaping must follow the evalq run, since it removes the process from /proc.
  waitpid(child, nullptr, 0);
  EXPECT_EQ(result.status, 0);
  // The "30" is lost with the argument vector; the name alone remains.
  EXPECT_EQ(result.out, "Q: command line arguments of " + process + "\nA: sleep\n\n");
}
