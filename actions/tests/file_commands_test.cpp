// Deleting, copying, moving and creating and deleting folders, plain and by binary names,
// checked on real trees with stat, cmp, ls and python3.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "actions/tests/command_fixture.h"

using command_fixture::CommandTest;
using command_fixture::Shell;

namespace {

class FileCommands : public CommandTest {
 public:
  std::string Kind(const std::string& relative) const {
    return Shell("stat -c %F '" + Path(relative) + "' 2>/dev/null");
  }
  // The hexadecimal form of a name, as xxd writes it.
  static std::string Hex(const std::string& bytes) {
    return Shell("printf %s '" + bytes + "' | xxd -p | tr -d '\\n'");
  }
};

}  // namespace

TEST_F(FileCommands, PlainCommands) {
  struct Case {
    const char* name;
    std::function<void(FileCommands&)> setup;
    std::string script;
    std::vector<std::string> results;
    std::string lastLog;  // "{work}" stands for the working folder
    std::function<void(FileCommands&)> check;
  };
  const Case cases[] = {
      {"DeleteRelative", [](FileCommands& t) { t.Write("sub/f", "x"); }, "delete sub/f", {"ok"},
       "Command succeeded | sub/f", [](FileCommands& t) { EXPECT_EQ(t.Kind("sub/f"), ""); }},
      {"DeleteAbsolute", [](FileCommands& t) { t.Write("abs", "x"); }, "delete {work}/abs", {"ok"},
       "Command succeeded | {work}/abs", [](FileCommands& t) { EXPECT_EQ(t.Kind("abs"), ""); }},
      {"DeleteMissing", nullptr, "delete nothing/here", {"ok"},
       "Command succeeded | No '{work}/nothing/here' exists to delete, no failure reported", nullptr},
      {"DeleteWithoutName", nullptr, "delete", {"ok"},
       "Command succeeded | No '<no path>' exists to delete, no failure reported", nullptr},
      {"DeleteFullFolderFails", [](FileCommands& t) { t.Write("full/f", "x"); }, "delete full", {"FAIL"},
       "Command failed (Delete of '{work}/full' failed (39)) | full",
       [](FileCommands& t) { EXPECT_EQ(t.Kind("full/f"), "regular file\n"); }},
      {"DeleteQuotedNameWithBlanks", [](FileCommands& t) { t.Write("my file", "x"); }, "delete \"my file\" ignored", {"ok"},
       "Command succeeded | \"my file\" ignored", [](FileCommands& t) { EXPECT_EQ(t.Kind("my file"), ""); }},
      {"CopyQuotedNames", [](FileCommands& t) { t.Write("a b", "content"); }, "copy \"a b\" \"c d\"", {"ok"},
       "Command succeeded | \"a b\" \"c d\"",
       [](FileCommands& t) {
         EXPECT_EQ(Shell("cmp '" + t.Path("a b") + "' '" + t.Path("c d") + "' && echo same"), "same\n");
         EXPECT_EQ(Shell("ls '" + t.work + "'"), "a b\nc d\n");
       }},
      {"CopyOntoExistingRefused",
       [](FileCommands& t) {
         t.Write("src", "new");
         t.Write("dst", "old");
       },
       "copy src dst", {"FAIL"}, "", [](FileCommands& t) { EXPECT_EQ(t.Read(t.Path("dst")), "old"); }},
      {"CopyMissingSource", nullptr, "copy gone dst", {"FAIL"}, "",
       [](FileCommands& t) { EXPECT_EQ(t.Kind("dst"), ""); }},
      {"CopyOneName", nullptr, "copy only", {"FAIL"},
       "Command failed (Missing source '{work}/only' or '<no path>') | only", nullptr},
      {"MoveFile", [](FileCommands& t) { t.Write("m", "moved"); }, "move m sub2", {"ok"}, "Command succeeded | m sub2",
       [](FileCommands& t) {
         EXPECT_EQ(t.Kind("m"), "");
         EXPECT_EQ(t.Read(t.Path("sub2")), "moved");
       }},
      {"MoveOntoExistingRefused",
       [](FileCommands& t) {
         t.Write("m", "a");
         t.Write("n", "b");
       },
       "move m n", {"FAIL"}, "", [](FileCommands& t) { EXPECT_EQ(t.Read(t.Path("n")), "b"); }},
      {"FolderCreateThreeLevels", nullptr, "folder create one/two/three", {"ok"}, "Command succeeded | one/two/three",
       [](FileCommands& t) {
         for (const char* f : {"one", "one/two", "one/two/three"}) EXPECT_EQ(t.Kind(f), "directory\n") << f;
       }},
      {"FolderCreateExisting", [](FileCommands& t) { std::filesystem::create_directories(t.Path("there")); },
       "folder create there", {"ok"}, "Command succeeded | there", nullptr},
      {"FolderCreateOverFile", [](FileCommands& t) { t.Write("file", "x"); }, "folder create file/below", {"FAIL"}, "",
       nullptr},
      {"FolderCreateWithoutName", nullptr, "folder create", {"FAIL"}, "Command failed (Missing destination '<no path>') | ",
       nullptr},
      {"FolderDeleteWithContents", [](FileCommands& t) { t.Write("tree/a/b/c", "x"); }, "folder delete tree", {"ok"},
       "Command succeeded | tree", [](FileCommands& t) { EXPECT_EQ(t.Kind("tree"), ""); }},
      {"FolderDeleteMissing", nullptr, "folder delete none", {"ok"},
       "Command succeeded | No '{work}/none' exists to delete, no failure reported", nullptr},
      {"FolderDeleteOfFile", [](FileCommands& t) { t.Write("plain", "x"); }, "folder delete plain", {"FAIL"},
       "Command failed (Destination '{work}/plain' is not a directory) | plain", nullptr},
      {"FolderDeleteOfDanglingLink",
       [](FileCommands& t) { std::filesystem::create_symlink(t.Path("missing"), t.Path("dangling")); },
       "folder delete dangling", {"FAIL"}, "Command failed (Destination '{work}/dangling' is not a directory) | dangling",
       nullptr},
      {"FolderDeleteOfLinkKeepsTarget",
       [](FileCommands& t) {
         t.Write("target/keep", "x");
         std::filesystem::create_directory_symlink(t.Path("target"), t.Path("link"));
       },
       "folder delete link", {"ok"}, "Command succeeded | link",
       [](FileCommands& t) {
         EXPECT_EQ(Shell("ls -A '" + t.work + "'"), "target\n");
         EXPECT_EQ(t.Kind("target/keep"), "regular file\n");
       }},
      {"SubstitutedNames", [](FileCommands& t) { t.Write("n3", "x"); }, "copy {\"n\" & \"3\"} {\"n\" & \"4\"}", {"ok"},
       "Command succeeded | n3 n4", [](FileCommands& t) { EXPECT_EQ(t.Read(t.Path("n4")), "x"); }},
      {"DeleteGoesOnWhenSubstitutionFails", nullptr, "delete {no such inspector}\ndelete x", {"ok", "ok"}, "", nullptr},
      {"CopyStopsWhenSubstitutionFails", nullptr, "copy {no such inspector} x", {"FAIL"},
       "Command failed (Relevance substitution failed) | {no such inspector} x", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartCase();
    if (c.setup) c.setup(*this);
    const std::string script = WithWork(c.script);
    EXPECT_EQ(Run(script), c.results);
    if (!c.lastLog.empty()) {
      EXPECT_EQ(Last(), WithWork(c.lastLog));
    }
    if (c.results.back() == "FAIL") {
      EXPECT_TRUE(context.failure.failed);
      EXPECT_EQ(context.log.back().rfind("Command failed", 0), 0u) << context.log.back();
    }
    if (c.check) c.check(*this);
  }
}

TEST_F(FileCommands, FailureTextsNameTheErrorAndItsReason) {
  Write("src", "new");
  Write("dst", "old");
  EXPECT_EQ(Run("copy src dst"), (std::vector<std::string>{"FAIL"}));
  const std::string prefix = "Copy of '" + Path("src") + "' to '" + Path("dst") + "' failed (0 - ";
  EXPECT_EQ(context.failure.text.rfind(prefix, 0), 0u) << context.failure.text;
  EXPECT_NE(context.failure.text.find("FileExistsError"), std::string::npos) << context.failure.text;
  NewCommand();
  EXPECT_EQ(Run("delete {no such inspector}"), (std::vector<std::string>{"ok"}));
  EXPECT_EQ(context.failure.text, "Invalid Relevance Clause");
  EXPECT_TRUE(context.failure.substitutionFailed);
}

TEST_F(FileCommands, BinaryNames) {
  // A name that is valid text in no encoding, made and listed by python3.
  const std::string odd = work + "/bin\xff\xfe";
  Shell("python3 -c \"open(b'" + work + "/bin\\xff\\xfe', 'w').write('x')\"");
  ASSERT_TRUE(std::filesystem::exists(odd));
  EXPECT_EQ(Run("binary name copy " + Hex(odd) + " " + Hex("copied\xff")), (std::vector<std::string>{"ok"}));
  EXPECT_EQ(Run("binary name move " + Hex("copied\xff") + " " + Hex("moved\x80")), (std::vector<std::string>{"ok"}));
  EXPECT_EQ(Run("binary name folder create " + Hex("d\xe9/e\xe9")), (std::vector<std::string>{"ok"}));
  EXPECT_EQ(Shell("python3 -c \"import os; print(sorted(os.listdir(b'" + work + "')))\""),
            "[b'bin\\xff\\xfe', b'd\\xe9', b'moved\\x80']\n");
  EXPECT_EQ(Run("binary name delete " + Hex(odd)), (std::vector<std::string>{"ok"}));
  EXPECT_FALSE(std::filesystem::exists(odd));
  EXPECT_EQ(Run("binary name folder delete " + Hex("d\xe9")), (std::vector<std::string>{"ok"}));
  EXPECT_EQ(Shell("ls -b '" + work + "'"), "moved\\200\n");
  EXPECT_EQ(Run("binary name delete " + Hex(work + "/none")), (std::vector<std::string>{"ok"}));
  EXPECT_EQ(Last(), "Command succeeded | No '" + Hex(work + "/none") + " (UTF8: " + work +
                        "/none)' exists to delete, no failure reported");
}

TEST_F(FileCommands, HexadecimalChecks) {
  struct Case {
    std::string script;
    std::string failure;
  };
  const Case cases[] = {
      {"binary name delete 2f746d702f7",
       "File name '2f746d702f7' contains odd number of characters. Hexadecimal parameter must contain even number of "
       "characters."},
      {"binary name delete 2g", "File name '2g' contains character not valid as hexadecimal."},
      {"binary name copy zz 2g", "Copy source 'zz' contains character not valid as hexadecimal."},
      {"binary name copy 41 2g", "Copy destination '2g' contains character not valid as hexadecimal."},
      {"binary name move 4 41", "Move source '4' contains odd number of characters. Hexadecimal parameter must contain "
                                "even number of characters."},
      {"binary name folder create 0x41", "Folder name '0x41' contains character not valid as hexadecimal."},
      {"binary name folder delete 414", "Folder name '414' contains odd number of characters. Hexadecimal parameter "
                                        "must contain even number of characters."},
  };
  for (const Case& c : cases) {
    NewCommand();
    context.failure = {};
    EXPECT_EQ(Run(c.script), (std::vector<std::string>{"FAIL"})) << c.script;
    EXPECT_EQ(context.failure.text, c.failure) << c.script;
  }
  // The binary name's bytes decide: "/tmp/x" as hexadecimal is that absolute path.
  const std::string file = root + "/x";
  std::ofstream(file) << "x";
  NewCommand();
  EXPECT_EQ(Run("binary name delete " + Hex(file)), (std::vector<std::string>{"ok"}));
  EXPECT_FALSE(std::filesystem::exists(file));
}
