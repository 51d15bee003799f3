// The command line as a user types it: usage, status codes and which words are file names.
#include "tools/evalq/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "program_run.h"

namespace {

// Puts a program name in front, since ParseCommandLine takes a count and an array laid out as
// main's are. The vector is a copy, so the insertion leaves the caller's list alone. Unlike main's
// array this one has no null pointer after the last word, so the parser has to go by the count.
CommandLine Parse(std::vector<const char*> words) {
  words.insert(words.begin(), "evalq");
  return ParseCommandLine(static_cast<int>(words.size()), words.data());
}

TEST(CommandLine, OptionsAnywhereAndFileNames) {
  // A lone "-" and "./-t" both count as file names, the second because only the exact word "-t" is
  // the option. The path form is therefore how a file of that name is reached.
  CommandLine line = Parse({"a.qna", "-t", "-showtypes", "-qc", "b.qna", "-", "./-t"});
  EXPECT_TRUE(line.driver.timing);
  EXPECT_TRUE(line.driver.showTypes);
  EXPECT_TRUE(line.childMode);
  EXPECT_TRUE(line.refused.empty());
  // File names keep the order they were typed in, with the options between them taken out.
  EXPECT_EQ(line.driver.inputFiles, (std::vector<std::string>{"a.qna", "b.qna", "-", "./-t"}));
}

// The comparisons are exact: anything else that looks like an option is refused as one.
TEST(CommandLine, UnknownOptionsAreRefused) {
  // The near misses matter here: "-T" differs from "-t" only in case, and "-tx" only begins with
  // it. The expected text is the bare message; the program tests further down show "evalq: " in
  // front of it and the usage behind it.
  const struct {
    std::vector<const char*> words;
    const char* refused;
  } cases[] = {
      {{"-x"}, "unknown option \"-x\""},
      {{"a.qna", "-T"}, "unknown option \"-T\""},
      {{"-tx", "b.qna"}, "unknown option \"-tx\""},
      {{"--help"}, "unknown option \"--help\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refused);
    EXPECT_EQ(Parse(c.words).refused, c.refused);
  }
}

TEST(CommandLine, OutputNameRules) {
  // A later "-o" replaces the name an earlier one gave.
  EXPECT_EQ(Parse({"-o", "first", "-o", "second"}).driver.outputName, "second");
  // The word after "-o" is taken as the name whatever it looks like, so "-help" neither asks for
  // help nor is refused.
  CommandLine helpAsName = Parse({"-o", "-help"});
  EXPECT_FALSE(helpAsName.help);
  EXPECT_TRUE(helpAsName.refused.empty());
  EXPECT_EQ(helpAsName.driver.outputName, "-help");
  // With no word left to take, the name stays empty and the refusal is what tells this apart from
  // a line without "-o".
  CommandLine trailing = Parse({"x", "-o"});
  EXPECT_TRUE(trailing.driver.outputName.empty());
  EXPECT_EQ(trailing.refused, "option \"-o\" needs the name of the output file");
}

// An unknown option is named as one, with the usage, before anything is read or evaluated.
TEST(EvalqProgram, AnUnknownOptionIsNamedWithTheUsage) {
  TemporaryFolder folder;
  for (std::vector<std::string> arguments : {std::vector<std::string>{"-x"}, std::vector<std::string>{"--help"}}) {
    // The "1" on standard input is there to be answered: were it read, its answer would show up in
    // the output that has to be empty.
    ProgramResult result = RunEvalq(arguments, "1\n", folder.Path(), folder.Path());
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "evalq: unknown option \"" + arguments.front() + "\"\n" + std::string(UsageText()));
  }
}

// "-o" with no name after it is refused the same way, whatever came before it.
TEST(EvalqProgram, AnOutputOptionWithoutANameIsRefusedWithTheUsage) {
  TemporaryFolder folder;
  const std::string query = folder.Path() + "/q.txt";
  // The temporary stream is destroyed at the end of this statement, which closes the file before
  // evalq is started on it.
  std::ofstream(query) << "Q: 1\n";
  // The second case puts a readable question file first, so the empty output shows that the
  // refusal comes before any file is answered.
  for (std::vector<std::string> arguments : {std::vector<std::string>{"-o"}, std::vector<std::string>{query, "-o"}}) {
    ProgramResult result = RunEvalq(arguments, "1\n", folder.Path(), folder.Path());
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "evalq: option \"-o\" needs the name of the output file\n" + std::string(UsageText()));
  }
}

// Help goes to standard error like a refusal's usage, but ends with 1 where a refused option ends
// with 2.
TEST(EvalqProgram, HelpWritesUsageOnlyAndEndsWithStatusOne) {
  TemporaryFolder folder;
  // The error text must equal the usage exactly, so the two missing files may not be reported
  // either.
  for (std::vector<std::string> arguments :
       {std::vector<std::string>{"-help"}, std::vector<std::string>{"missing1", "-help", "missing2"}}) {
    ProgramResult result = RunEvalq(arguments, "", folder.Path(), folder.Path());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, std::string(UsageText()));
  }
}

TEST(EvalqProgram, MastheadMessages) {
  TemporaryFolder folder;
  ProgramResult absent = RunEvalq({"-help"}, "", folder.Path(), folder.Path());
  EXPECT_EQ(absent.err.find("masthead"), std::string::npos) << "-help stops before the masthead is looked for";

  // This run has to come before the masthead is written below, as the same folder serves as the
  // root throughout.
  ProgramResult none = RunEvalq({}, "", folder.Path(), folder.Path());
  EXPECT_NE(none.err.find("TVKClientActionMastheadPath not set and no masthead found\n"), std::string::npos);

  // The path from the variable is announced as it stands, though no such file exists, and the run
  // still ends with 0.
  ProgramResult named = RunEvalq({}, "", folder.Path(), folder.Path(),
                                 {{"TVKClientActionMastheadPath", "/nonexistent/site.kvmh"}});
  EXPECT_NE(named.err.find("TVKClientActionMastheadPath set, using /nonexistent/site.kvmh\n"), std::string::npos);
  EXPECT_EQ(named.status, 0);

  std::filesystem::create_directories(folder.Path() + "/etc/opt/TVKClient");
  folder.Write("etc/opt/TVKClient/vuzazuvede.kvmh", "masthead");
  ProgramResult found = RunEvalq({}, "", folder.Path(), folder.Path());
  EXPECT_NE(found.err.find("Default masthead location, using " + folder.Path() + "/etc/opt/TVKClient/vuzazuvede.kvmh\n"),
            std::string::npos);
}

TEST(EvalqProgram, DataLocationFromTheSettingsFile) {
  TemporaryFolder folder;
  std::string settings = folder.Path() + "/var/opt/TVKClient/tvkclient.config";
  // Without a settings file the tool runs normally; only the empty StoragePath written below makes
  // it fail.
  ProgramResult absent = RunEvalq({}, "", folder.Path(), folder.Path());
  EXPECT_EQ(absent.status, 0);
  EXPECT_FALSE(std::filesystem::exists(settings)) << "the tool never creates the agent's settings file";

  std::filesystem::create_directories(folder.Path() + "/var/opt/TVKClient");
  folder.Write("var/opt/TVKClient/tvkclient.config", "[Software\\Vantor\\MastrelClient\\GlobalOptions]\nStoragePath=\"\"\n");
  ProgramResult empty = RunEvalq({}, "1\n", folder.Path(), folder.Path());
  EXPECT_EQ(empty.status, 255);
  EXPECT_EQ(empty.out, "");
  EXPECT_NE(empty.err.find("Error: Can't find data location.\n"), std::string::npos) << empty.err;
}

TEST(EvalqProgram, ArgumentThatIsNotLocalTextEndsWithStatus255) {
  TemporaryFolder folder;
  // The byte 0xff can occur nowhere in UTF-8, and the locale is set so that UTF-8 is the encoding
  // the argument is held against. The message shows the byte escaped as \xff.
  ProgramResult result = RunEvalq({"\xff.qna"}, "", folder.Path(), folder.Path(), {{"LC_ALL", "C.UTF-8"}});
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("Error: The argument \"\\xff.qna\" is not valid text in the local encoding.\n"),
            std::string::npos) << result.err;
}

TEST(EvalqProgram, ChildModeReadsNoFilesAndWritesOnlyTheProtocol) {
  TemporaryFolder folder;
  std::filesystem::create_directories(folder.Path() + "/var/opt/TVKClient");
  // The file holds a question that would be answered with 2, so output that is the greeting alone
  // shows it was not read. Likewise "-o" creates no file in this mode.
  const std::string input = folder.Write("in.qna", "Q: 1 + 1\n");
  // The agent's side closed at once: the child ends quietly after its greeting.
  ProgramResult result = RunEvalq({"-qc", "-o", "out.txt", input, "-t"}, "", folder.Path(), folder.Path());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "<initSuccess/>");
  EXPECT_FALSE(std::filesystem::exists(folder.Path() + "/out.txt"));
}

}  // namespace
