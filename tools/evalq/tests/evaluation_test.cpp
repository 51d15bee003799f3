// The evaluation modes driven as a user drives them: query files (re-answered, continued,
// copied, to "-o"), typed lines through a pipe and through a pseudo-terminal, and the dump.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "program_run.h"

namespace {

// Timing figures vary; they are shown as "T: #".
std::string WithoutTimes(const std::string& text) {
  // Only digits followed directly by a line feed match, so text from a terminal, where lines end
  // in CR LF, passes through unchanged.
  return std::regex_replace(text, std::regex("T: [0-9]+\n"), "T: #\n");
}

// Gives each test its own agent root inside a working folder. Files named in a test land in the
// working folder, and those whose names begin with "root/" land in the agent's root. The folder
// must stay declared before root, whose initializer asks it for its path. The storage folder is
// made up front because Write is later used to put a settings file there.
struct Fixture {
  TemporaryFolder folder;
  std::string root = folder.Path() + "/root";
  Fixture() { std::filesystem::create_directories(root + "/var/opt/TVKClient"); }
  ProgramResult Run(const std::vector<std::string>& arguments, const std::string& input = "",
                    const std::map<std::string, std::string>& environment = {}) {
    return RunEvalq(arguments, input, root, folder.Path(), environment);
  }
};

// Every case is a whole file and the whole output expected for it. In the first, the old "A: 5",
// "T: 3" and "I: integer" all go, and only "A: 2" comes back, because timing and types were not
// asked for on the command line.
TEST(EvalqFileMode, QueryFileIsAnsweredAfresh) {
  struct Case {
    const char* name;
    const char* input;
    const char* expected;
  } cases[] = {
      {"old answers dropped and re-answered", "Q: 1 + 1\nA: 5\nT: 3\nI: integer\n\nQ: 2 * 3\nA: 6\n\n",
       "Q: 1 + 1\nA: 2\n\nQ: 2 * 3\nA: 6\n\n"},
      {"blanks after the tag", "q:    2 * 3\n", "Q: 2 * 3\nA: 6\n\n"},
      {"continuation lines join the question", "Q: 1 +\n\t2 +\n\t3\n", "Q: 1 + 2 + 3\nA: 6\n\n"},
      {"header-like and plain lines copied", "Subject: hello\n  more\nplain text\n\nQ: 3\n",
       "Subject:hello\n more\nplain text\n\nQ: 3\nA: 3\n\n"},
      {"long tag copied unchanged", "abcdefghijabcdefghijabcdefghijabcdefghijabcdefghij: 1\n",
       "abcdefghijabcdefghijabcdefghijabcdefghijabcdefghij: 1\n"},
      {"empty line after a question dropped", "Q: 4\n\n\nnext\n", "Q: 4\nA: 4\n\nnext\n"},
      {"last line without a break", "Q: 5 - 1", "Q: 5 - 1\nA: 4\n\n"},
      {"CR LF lines", "Q: 1 + 1\r\nA: old\r\n", "Q: 1 + 1\nA: 2\n\n"},
      {"tuples in their text form", "Q: (1, 2)\nQ: (\"a\", (\"b, c\", 3))\n",
       "Q: (1, 2)\nA: 1, 2\n\nQ: (\"a\", (\"b, c\", 3))\nA: a, ( ( b, c ), 3 )\n\n"},
  };
  for (const Case& c : cases) {
    // A new fixture for each case keeps files and state of one from reaching the next.
    Fixture f;
    std::string file = f.folder.Write("in.qna", c.input);
    ProgramResult result = f.Run({file});
    EXPECT_EQ(result.status, 0) << c.name;
    EXPECT_EQ(result.out, c.expected) << c.name;
  }
}

TEST(EvalqFileMode, OutputOfARunFedBackIsReproduced) {
  Fixture f;
  std::string file = f.folder.Write("in.qna", "comment\nQ: 6 * 7\nQ: 1 + 1\n");
  ProgramResult first = f.Run({"-o", "out.qna", file});
  // The relative output name resolves against the working folder, which is why it can be read back
  // from there.
  EXPECT_EQ(first.out, "");
  std::string written = f.folder.Read("out.qna");
  EXPECT_EQ(written, "comment\nQ: 6 * 7\nA: 42\n\nQ: 1 + 1\nA: 2\n\n");
  f.folder.Write("again.qna", written);
  // Reproducing the text needs both rules of the cases above: old answers are dropped, and so is
  // the empty line after each question. If either were kept, every pass would make the file
  // longer.
  ProgramResult second = f.Run({f.folder.Path() + "/again.qna"});
  EXPECT_EQ(second.out, written);
}

TEST(EvalqFileMode, ErrorsTimingAndTypes) {
  Fixture f;
  std::string file = f.folder.Write("in.qna", "Q: 1 +\nQ: 2\n");
  ProgramResult result = f.Run({"-t", file, "-showtypes"});
  std::string out = WithoutTimes(result.out);
  // Ten characters cover "Q: 1 +", its line break and "E: ", which leaves the wording of the parse
  // error open.
  EXPECT_EQ(out.substr(0, 10), "Q: 1 +\nE: ") << out;
  EXPECT_NE(out.find("\n\nQ: 2\nA: 2\nT: #\nI: integer\n\n"), std::string::npos) << out;
}

TEST(EvalqFileMode, SeveralFilesMissingFilesAndOutputOptions) {
  Fixture f;
  std::string a = f.folder.Write("a.qna", "Q: 1\n");
  // This last file has no line break at its end and its question is answered all the same.
  std::string c = f.folder.Write("c.qna", "Q: 3");
  ProgramResult result = f.Run({a, f.folder.Path() + "/missing.qna", c});
  // The missing file decides the status but does not stop the run: the file named after it is
  // still answered.
  EXPECT_EQ(result.status, 1) << "a file left unanswered";
  EXPECT_EQ(result.out, "Q: 1\nA: 1\n\nQ: 3\nA: 3\n\n");
  EXPECT_NE(result.err.find(f.folder.Path() + "/missing.qna: No such file or directory\n"), std::string::npos);

  f.folder.Write("second.txt", "old contents, longer than the new\n");
  // Only the last "-o" counts, and the earlier name is not even created. The old contents are
  // longer than the new, so a file that was not truncated would show it.
  ProgramResult twice = f.Run({"-o", "first.txt", "-o", "second.txt", a});
  EXPECT_EQ(twice.status, 0);
  EXPECT_FALSE(std::filesystem::exists(f.folder.Path() + "/first.txt"));
  EXPECT_EQ(f.folder.Read("second.txt"), "Q: 1\nA: 1\n\n");

  ProgramResult unwritable = f.Run({"-o", f.folder.Path() + "/no/such/folder/out.txt", a});
  EXPECT_EQ(unwritable.out, "Q: 1\nA: 1\n\n") << "answers fall back to standard output";

  // "-o" with no name is refused, even beside a file of that name, which "./-o" names.
  f.folder.Write("-o", "Q: 9\n");
  // The file "-o" exists at this point, so status 2 shows that the word is still taken as the
  // option and not as a file name.
  ProgramResult trailing = f.Run({"-o"});
  EXPECT_EQ(trailing.status, 2);
  EXPECT_EQ(trailing.out, "");
  EXPECT_EQ(f.Run({"./-o"}).out, "Q: 9\nA: 9\n\n");

  // A missing file, and a folder, which opens but cannot be read as lines.
  for (const std::string& unreadable : {f.folder.Path() + "/--help", f.folder.Path()}) {
    ProgramResult failed = f.Run({unreadable});
    EXPECT_EQ(failed.status, 1) << unreadable;
    EXPECT_EQ(failed.out, "") << unreadable;
    // Only the path and the colon are compared, as the reason that follows differs between the
    // missing file and the folder.
    EXPECT_NE(failed.err.find(unreadable + ": "), std::string::npos) << failed.err;
  }
}

// Query files saved by other editors: a UTF-16 file of either byte order, CR-only line ends,
// and a UTF-16 file cut in half a code unit, whose last line is reported and skipped.
TEST(EvalqFileMode, Utf16FilesAndCrOnlyLineEnds) {
  Fixture f;
  // The lengths are given because the text contains zero bytes, at which a plain literal would
  // end: 2 for the byte order mark and 12 for six code units make 14. The literal is split before
  // the digit since "\01" would be read as a single octal escape.
  const std::string little = f.folder.Write("little.qna", std::string("\xFF\xFEQ\0:\0 \0" "1\0\r\0\n\0", 14));
  const std::string big = f.folder.Write("big.qna", std::string("\xFE\xFF\0Q\0:\0 \0" "2\0\n", 12));
  const std::string mac = f.folder.Write("mac.qna", "Q: 3\r// note\rQ: 4");
  EXPECT_EQ(f.Run({little, big, mac}).out, "Q: 1\nA: 1\n\nQ: 2\nA: 2\n\nQ: 3\nA: 3\n\n// note\nQ: 4\nA: 4\n\n");

  // Eleven bytes are the mark, four whole code units for "Q: 5" and a lone 0x0a, the first half of
  // the line feed. That half is the character the report names, and the question on its line is
  // given up with it.
  const std::string cut = f.folder.Write("cut.qna", std::string("\xFF\xFEQ\0:\0 \0" "5\0\n", 11));
  ProgramResult halfUnit = f.Run({cut, mac});
  EXPECT_NE(halfUnit.out.find("E: Relevance expressions are restricted to QVF character set. Invalid character: "),
            std::string::npos) << halfUnit.out;
  // The next file starts cleanly after the report, so the leftover byte does not spill into it.
  EXPECT_NE(halfUnit.out.find("Invalid character: \\x0a\nQ: 3\nA: 3\n"), std::string::npos) << halfUnit.out;
  EXPECT_EQ(halfUnit.out.find("Q: 5"), std::string::npos) << halfUnit.out;
}

TEST(EvalqCharacterSet, MalformedLinesAreReportedAndSkipped) {
  Fixture f;
  const std::string report = "E: Relevance expressions are restricted to QVF character set. Invalid character: \\xff\n";
  // The third question continues on a malformed line. Its first part has been taken already, so it
  // is written out, followed by the report instead of an answer, and the question after it is
  // answered normally.
  std::string file = f.folder.Write("bad.qna", "Q: 1\nQ: \xff\nQ: 1 +\n \xff\nQ: 2\n");
  EXPECT_EQ(f.Run({file}).out, "Q: 1\nA: 1\n\n" + report + "Q: 1 +\n" + report + "Q: 2\nA: 2\n\n");
  ProgramResult typed = f.Run({}, "\xff\n3\n");
  // Typed through a pipe, the malformed line is not echoed: the prompt stands empty, the report
  // follows, and a new prompt comes for the next line.
  EXPECT_EQ(WithoutTimes(typed.out), "Q: \n" + report + "Q: 3\nA: 3\nT: #\n\nQ: \n");
}

TEST(EvalqCharacterSet, TypedCharacterOutsideTheContentEncoding) {
  Fixture f;
  f.folder.Write("root/var/opt/TVKClient/tvkclient.config",
                 "[Software\\Vantor\\MastrelClient\\Settings\\Client\\_TVKClient_QvfEncoding_IANAName]\n"
                 "value=US-ASCII\n");
  // The locale makes the two bytes C3 A9 one character, U+00E9, which US-ASCII does not have. That
  // is why the report says \xe9 and not \xc3, the first byte typed.
  ProgramResult typed = f.Run({}, "1\n\"\xc3\xa9\"\n2\n", {{"LC_ALL", "C.UTF-8"}});
  EXPECT_EQ(WithoutTimes(typed.out),
            "Q: 1\nA: 1\nT: #\n\nQ: \n"
            "E: Relevance expressions are restricted to QVF character set. Invalid character: \\xe9\n"
            "Q: 2\nA: 2\nT: #\n\nQ: \n");
}

// A question is parsed in evalq's own locale's encoding: a character that encoding cannot hold
// fails the question as a character set conversion, naming the character, and the next
// question is answered.
TEST(EvalqCharacterSet, CharacterTheLocalEncodingCannotHold) {
  // The error names the character by its code point, in quotes and escaped, so the expected text
  // holds a backslash and not the character itself.
  const std::string failed =
      "E: The expression could not be understood: CharacterSetResult: UErrorCode=10 [U_INVALID_CHAR_FOUND] in "
      "ucnv_fromUChars [\"\\xe9\"]\n";
  const struct {
    const char* locale;
    std::string answer;
  } cases[] = {
      {"C", failed},
      {"POSIX", failed},
      {"C.UTF-8", "A: 1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    Fixture f;
    // The content encoding takes this character, so the line is not reported as malformed; it is
    // the parse in the locale's encoding that fails. Where it succeeds the length is 1, as
    // characters are counted and not the two bytes.
    const std::string file = f.folder.Write("in.qna", "Q: length of \"\xc3\xa9\"\nQ: 2\n");
    ProgramResult result = f.Run({file}, "", {{"LC_ALL", c.locale}});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Q: length of \"\xc3\xa9\"\n" + c.answer + "\nQ: 2\nA: 2\n\n");
    ProgramResult typed = f.Run({}, "length of \"\xc3\xa9\"\n2\n", {{"LC_ALL", c.locale}});
    // A timing line follows an answer but not an error, so it is added only when the expected text
    // begins with "A".
    EXPECT_EQ(WithoutTimes(typed.out), "Q: length of \"\xc3\xa9\"\n" + (c.answer[0] == 'A' ? c.answer + "T: #\n" : c.answer) +
                                           "\nQ: 2\nA: 2\nT: #\n\nQ: \n");
  }
}

TEST(EvalqCharacterSet, TheMastheadNamesTheContentEncoding) {
  // Only the inner, signed layer's header counts; its signature plays no part in this one read.
  Fixture f;
  std::filesystem::create_directories(f.root + "/etc/opt/TVKClient");
  // The outer header says UTF-8 and the inner one US-ASCII. Had the outer one counted, the
  // character typed below would have been accepted.
  f.folder.Write("root/etc/opt/TVKClient/vuzazuvede.kvmh",
                 "Content-Type: multipart/signed; boundary=s; protocol=\"application/pkcs7-signature\"\r\n"
                 "X-TVK-QVF-Charset: UTF-8\r\n\r\n--s\r\n"
                 "Content-Type: multipart/related; type=\"application/x-tarnel-site-masthead\"; boundary=m\r\n"
                 "X-TVK-QVF-Charset: US-ASCII\r\n\r\n--m\r\n\r\nbody\r\n--m--\r\n"
                 "\r\n--s\r\nsignature\r\n--s--\r\n");
  ProgramResult typed = f.Run({}, "\"\xc3\xa9\"\n2\n", {{"LC_ALL", "C.UTF-8"}});
  EXPECT_EQ(WithoutTimes(typed.out),
            "Q: \n"
            "E: Relevance expressions are restricted to QVF character set. Invalid character: \\xe9\n"
            "Q: 2\nA: 2\nT: #\n\nQ: \n");
}

// The agent's precedence: a setting that names the content encoding is taken over the
// masthead's name, so that evalq reads content as the agent on the same root does.
TEST(EvalqCharacterSet, TheSettingNamesTheContentEncodingOverTheMasthead) {
  Fixture f;
  std::filesystem::create_directories(f.root + "/etc/opt/TVKClient");
  // The masthead names US-ASCII, under which the question below would be reported as malformed.
  // The length of 1 can therefore only come from the UTF-8 of the setting.
  f.folder.Write("root/etc/opt/TVKClient/vuzazuvede.kvmh",
                 "Content-Type: multipart/signed; boundary=s; protocol=\"application/pkcs7-signature\"\r\n\r\n--s\r\n"
                 "Content-Type: multipart/related; type=\"application/x-tarnel-site-masthead\"; boundary=m\r\n"
                 "X-TVK-QVF-Charset: US-ASCII\r\n\r\n--m\r\n\r\nbody\r\n--m--\r\n"
                 "\r\n--s\r\nsignature\r\n--s--\r\n");
  f.folder.Write("root/var/opt/TVKClient/tvkclient.config",
                 "[Software\\Vantor\\MastrelClient\\Settings\\Client\\_TVKClient_QvfEncoding_IANAName]\n"
                 "value=UTF-8\n");
  ProgramResult typed = f.Run({}, "length of \"\xc3\xa9\"\n", {{"LC_ALL", "C.UTF-8"}});
  EXPECT_EQ(WithoutTimes(typed.out), "Q: length of \"\xc3\xa9\"\nA: 1\nT: #\n\nQ: \n");
}

TEST(EvalqFileMode, ErrorLinesNameTheFailureEscapedAsAnswersAre) {
  Fixture f;
  // The first value is proper hexadecimal but its byte is no UTF-8, while the second has three
  // digits and so leaves half a byte. In the third answer the percent sign is itself written as
  // %25, the way answers escape it, and 41 is the code of "A".
  std::string file = f.folder.Write("in.qna",
                                    "Q: binary_string \"ff\"\nQ: binary_string \"0aF\"\nQ: \"a%2\"\n"
                                    "Q: (binary_string \"41\") as string\n");
  EXPECT_EQ(f.Run({file}).out,
            "Q: binary_string \"ff\"\nE: Unrepresentable binary data in binary_string. Not UTF-8.\n\n"
            "Q: binary_string \"0aF\"\nE: Input is not valid hexadecimal.\n\n"
            "Q: \"a%2\"\nE: A string constant had an improper %25-sequence.\n\n"
            "Q: (binary_string \"41\") as string\nA: A\n\n");
}

TEST(EvalqInteractive, PipedLines) {
  Fixture f;
  // Even with nothing to read, one prompt is written, and the end of input closes its line.
  EXPECT_EQ(f.Run({}, "").out, "Q: \n");
  ProgramResult result = f.Run({"-showtypes"}, "1 + 1\n(1;2)\n1 +\n2 * 3");
  EXPECT_EQ(result.status, 0);
  // A question with two results gets two "A:" lines but a single time and type. The failed one
  // gets neither, and the last line is answered although it has no line break.
  EXPECT_EQ(WithoutTimes(result.out),
            "Q: 1 + 1\nA: 2\nT: #\nI: integer\n\nQ: (1;2)\nA: 1\nA: 2\nT: #\nI: integer\n\n"
            "Q: 1 +\nE: This expression could not be parsed.\n\nQ: 2 * 3\nA: 6\nT: #\nI: integer\n\nQ: \n");
  ProgramResult toFile = f.Run({"-o", "-help"}, "7\n");
  EXPECT_EQ(toFile.err.find("evalq ["), std::string::npos);
  // In a file the last prompt is left without the line break that standard output gets at the end
  // of input.
  EXPECT_EQ(WithoutTimes(f.folder.Read("-help")), "Q: 7\nA: 7\nT: #\n\nQ: ");
}

// Reads from the terminal until `wanted` has appeared (then until it is quiet for a moment, so
// the line editor is waiting for keys) or about five seconds have passed.
void ReadUntil(int fd, const std::string& wanted, std::string& seen) {
  int quiet = 0;
  for (int rounds = 0; rounds < 100 && quiet < 3; ++rounds) {
    // The text looked for may lie anywhere in what has been seen, including what earlier calls
    // added. Each round waits up to 50 ms, and any new output starts the count of three quiet
    // rounds again.
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) {
      if (seen.find(wanted) != std::string::npos) ++quiet;
      continue;
    }
    char buffer[1024];
    ssize_t n = read(fd, buffer, sizeof buffer);
    // On Linux, reading the terminal fails once the program at its other end has gone, so this
    // return also covers a child that ended.
    if (n <= 0) return;
    seen.append(buffer, static_cast<std::size_t>(n));
    quiet = 0;
  }
}

// Runs the program on a real pseudo-terminal, since a pipe would not bring up the line editor. The
// test starts the child itself, so it sets the environment that RunEvalq otherwise arranges.
TEST(EvalqInteractive, TerminalShowsPromptAnswersAndNoSecondEcho) {
  Fixture f;
  int terminal = -1;
  pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("TVK_ROOT", f.root.c_str(), 1);
    setenv("TERM", "xterm", 1);
    // Both variables would change the run if they were set where the tests are started: one names
    // a masthead, the other writes a dump.
    unsetenv("TVKClientActionMastheadPath");
    unsetenv("EVALQDumpInspectorsFilePath");
    execl(EVALQ_PROGRAM, EVALQ_PROGRAM, static_cast<char*>(nullptr));
    // Reached only if the program could not be started. _exit leaves without running the exit
    // handlers copied from the test process, and 127 then fails the status check below.
    _exit(127);
  }
  std::string seen;
  ReadUntil(terminal, "Q: ", seen);
  // The Enter key sends a carriage return, not a line feed. The seven characters and the return
  // make the 8 bytes.
  ASSERT_EQ(write(terminal, "20 + 22\r", 8), 8);
  ReadUntil(terminal, "\nQ: ", seen);
  // Copied before the end key is sent, so that the checks below look at the answer and not at what
  // is printed on the way out.
  std::string answered = seen;
  // End of input; the key is sent again should the editor have dropped it while it set up.
  int status = 0;
  pid_t ended = 0;
  for (int attempt = 0; attempt < 5 && ended == 0; ++attempt) {
    ASSERT_EQ(write(terminal, "\x04", 1), 1);
    // waitpid gives 0 while the child still runs, and any other result ends both loops. The byte
    // 0x01 is not expected in the output, so the call serves to drain the terminal until it closes
    // or the time is up, which keeps the child from blocking on a full buffer.
    for (int i = 0; i < 20 && (ended = waitpid(child, &status, WNOHANG)) == 0; ++i) ReadUntil(terminal, "\x01", seen);
  }
  if (ended == 0) {
    // A child that ignores the end of input must not outlive the test. Its status then tells of a
    // signal, so the check for a normal exit fails.
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  close(terminal);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
  EXPECT_NE(answered.find("\r\nA: 42\r\nT: "), std::string::npos) << answered;
  std::size_t typed = answered.find("Q: 20 + 22");
  ASSERT_NE(typed, std::string::npos) << answered;
  // The typed text starts three characters into the match, after "Q: ", so a search from the
  // fourth finds only a second copy of it.
  EXPECT_EQ(answered.find("20 + 22", typed + 4), std::string::npos) << "typed line shown twice: " << answered;
}

TEST(EvalqInspectorDump, CatalogueFileAndUnusablePaths) {
  Fixture f;
  std::string dump = f.folder.Path() + "/dump.txt";
  f.folder.Write("dump.txt", "old");
  // This question cannot be parsed and so uses nothing: the dump consists of its headings alone,
  // and the old contents are gone.
  std::string file = f.folder.Write("in.qna", "Q: 1 +\n");
  ProgramResult none = f.Run({file}, "", {{"EVALQDumpInspectorsFilePath", dump}});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(f.folder.Read("dump.txt"),
            "Types & Derived Types {<typename> [(derives from <basetypename>]}\n\n"
            "Creation techniques & properties of each type:\n\n"
            "Properties of World { key phrase, plural keyword, form, <result type>}:\n\n\n"
            "Keywords { singular, plural, <creates a>, <from a>, form}:\n\n\n");

  std::filesystem::create_directories(f.folder.Path() + "/full/inside");
  // The path is a folder with something in it, so no file can be put there. The error is written
  // ahead of the answers, and the questions are still answered.
  ProgramResult refused = f.Run({f.folder.Write("ok.qna", "Q: 1\n")}, "",
                                {{"EVALQDumpInspectorsFilePath", f.folder.Path() + "/full"}});
  EXPECT_EQ(refused.out, "E: Invalid inspectors dump file path: '" + f.folder.Path() + "/full'\nQ: 1\nA: 1\n\n");

  std::string used = f.folder.Path() + "/used.txt";
  f.Run({f.folder.Write("used.qna", "Q: 1 + 2\n")}, "", {{"EVALQDumpInspectorsFilePath", used}});
  std::string catalogue = f.folder.Read("used.txt");
  EXPECT_NE(catalogue.find("\tinteger"), std::string::npos) << catalogue;
  // The second field is the plural, which an operator does not have, hence the two commas in a
  // row.
  EXPECT_NE(catalogue.find("\t\t<integer> + <integer>, , BinaryOperator, <integer>\n"), std::string::npos) << catalogue;
}

// Each use is filed under the types its registration names: a property a type inherits under
// its parent, a property of the world that takes an argument under the world.
TEST(EvalqInspectorDump, UsesAreFiledUnderTheTypesTheyWereRegisteredOn) {
  Fixture f;
  const std::string dump = f.folder.Path() + "/dump.txt";
  // The first question asks a folder for its name, a property registered on its parent type. The
  // second takes a string argument but belongs to the world.
  f.Run({f.folder.Write("in.qna", "Q: name of folder \"/etc\"\nQ: exists file \"/etc/hostname\"\n")}, "",
        {{"EVALQDumpInspectorsFilePath", dump}});
  const std::string catalogue = f.folder.Read("dump.txt");
  for (const char* line : {
           "\tfilesystem object\n",
           "\t\tname of <filesystem object>, names, Plain, <string>\n",
           "  folder <string>, folders, NamedGlobal, <folder>\n",
           "  file <string>, files, NamedGlobal, <file>\n",
           "      name, names, <string>, <filesystem object>, Plain\n",
           "      file, files, <file>, world , NamedGlobal\n",
       }) {
    EXPECT_NE(catalogue.find(line), std::string::npos) << line << "\n" << catalogue;
  }
  // The operand a question wrote is no type the catalogue lists uses on.
  EXPECT_EQ(catalogue.find("of <folder>, names"), std::string::npos) << catalogue;
  // The argument must not turn up as the type a property is asked of, and the inherited name must
  // not be listed again under folder.
  EXPECT_EQ(catalogue.find("file <string> of <string>"), std::string::npos) << catalogue;
}

}  // namespace
