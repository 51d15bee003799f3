// The file-content, INI, size and folder-tree families on small fixture files and folders;
// the folder walks are compared with find in the C locale.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <string>

#include "data/system/tests/scratch_tree.h"
#include "relevance/types/tests/evaluation_support.h"
#include "testsupport/peer.h"

namespace {

// Writes small files and folders into a scratch tree, builds expressions that name them by quoted
// path, and checks the printed answers. FileFamilies gives each test its own tree, and its File
// method writes a file and returns the expression for it in one step. The content, byte and INI
// tests compare with fixed texts. The descendant tests also put the same folder through find by
// way of the shell, so both walks must agree on which entries count.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Relevance for a text of 2^n letters x, built by doubling (string constants are short).
std::string Doubled(int n) {
  // Each round wraps the text once and doubles its value, so the expression grows by a fixed
  // amount per round. With n = 2, ((it & it) of ((it & it) of "x")) gives four letters.
  std::string text = "\"x\"";
  for (int i = 0; i < n; ++i) text = "((it & it) of " + text + ")";
  return text;
}

class FileFamilies : public testing::Test {
 protected:
  std::string File(const std::string& name, const std::string& bytes) {
    return "file " + Quoted(tree.Write(name, bytes));
  }
  ScratchTree tree;
};

TEST_F(FileFamilies, ContentSearchesLineByLineWithCaseFolding) {
  // The text "cd" would match only across the line break between "abc" and "def", which is why it
  // is not found. Doubled(15) is 32768 letters and is still searched for; one letter more makes
  // the search fail as a missing object instead of answering False.
  const std::string f = File("abc", "abc\ndef\nHello\n");
  CheckAnswers({
      {"content of " + f + " contains \"c\"", "boolean: True"},
      {"content of " + f + " contains \"cd\"", "boolean: False"},
      {"content of " + f + " contains \"Hello\"", "boolean: True"},
      {"(content of " + f + " as uppercase) contains \"HELLO\"", "boolean: True"},
      {"(content of " + f + " as uppercase) contains \"Hello\"", "boolean: False"},
      {"(content of " + f + " as lowercase) contains \"hello\"", "boolean: True"},
      {"locked content of " + f + " contains \"def\"", "boolean: True"},
      {"content of " + f + " contains \"\"", "boolean: True"},
      {"content of " + f + " contains " + Doubled(15), "boolean: False"},
      {"content of " + f + " contains (" + Doubled(15) + " & \"x\")", "Error: ArgumentDoesNotExist"},
  });
}

TEST_F(FileFamilies, BytesBySize) {
  // Bytes count from zero, so a file of two bytes has bytes 0 and 1. Asking at the size, beyond it
  // or below zero finds no object; 65 and 66 are the codes of A and B.
  const std::string a = File("a", "AB");
  const std::string empty = File("empty", "");
  CheckAnswers({
      {"byte 0 of " + a, "integer: 65"},
      {"byte 1 of " + a, "integer: 66"},
      {"byte 2 of " + a, "Error: ArgumentDoesNotExist"},
      {"byte 0 of " + empty, "Error: ArgumentDoesNotExist"},
      {"exists byte (-1) of " + a, "boolean: False"},
      {"size of " + a, "integer: 2"},
      {"size of " + empty, "integer: 0"},
  });
}

TEST_F(FileFamilies, KeysAndSections) {
  // The fixture mixes header forms on purpose: square, round, angle and curly brackets all open a
  // section, and blanks before the bracket or text after it do no harm. The repeated [Main] and
  // [empty] test which of two equal names is taken, and the last header has no line end.
  const std::string ini = File("x.ini",
                               "top=0\n"
                               "[Main]\n"
                               "KEY=1\n"
                               "a = 1 ; note\n"
                               "b=\n"
                               "c= ;x\n"
                               "d: 1\n"
                               "q=\"quoted\"\n"
                               "pathname=p\n"
                               "(inside\n"
                               "[no closer\n"
                               "\n"
                               "  [x] some text\n"
                               "onlyx=2\n"
                               "(paren)\n"
                               "pk=3\n"
                               "<angle>\n"
                               "{curly}\n"
                               "[ spaced ]\n"
                               "[empty]\n"
                               "[empty]\n"
                               "[Main]\n"
                               "second=1\n"
                               "[last]");
  // A key asked of the file is found in whichever section holds it, as onlyx shows, while a key
  // asked of a section stops at the next header. Names match whole and without regard to case, so
  // "path" does not find pathname. Values lose surrounding blanks and anything from a semicolon
  // on, so "1 ; note" gives 1, but quotes stay. Of two sections with one name the first is used,
  // hence no "second" in main. Blanks inside brackets belong to the name, so "spaced" is not
  // found.
  CheckAnswers({
      {"key \"top\" of " + ini, "string: 0"},
      {"key \"key\" of " + ini, "string: 1"},
      {"key \"onlyx\" of " + ini, "string: 2"},
      {"locked key \"a\" of " + ini, "string: 1"},
      {"key \"missing\" of " + ini, "Error: ArgumentDoesNotExist"},
      {"key \"\" of " + File("empty-key", "x\n = v\n"), "string: v"},
      {"key \"a\" of section \"main\" of " + ini, "string: 1"},
      {"key \"b\" of section \"main\" of " + ini, "string: "},
      {"key \"c\" of section \"main\" of " + ini, "string: "},
      {"key \"d\" of section \"main\" of " + ini, "string: 1"},
      {"key \"q\" of section \"main\" of " + ini, "string: \"quoted\""},
      {"key \"path\" of section \"main\" of " + ini, "Error: ArgumentDoesNotExist"},
      {"key \"onlyx\" of section \"main\" of " + ini, "Error: ArgumentDoesNotExist"},
      {"key \"onlyx\" of locked section \"x\" of " + ini, "string: 2"},
      {"key \"pk\" of section \"paren\" of " + ini, "string: 3"},
      {"exists section \"angle\" of " + ini, "boolean: True"},
      {"exists section \"curly\" of " + ini, "boolean: True"},
      {"exists section \"spaced\" of " + ini, "boolean: False"},
      {"key \"second\" of section \"main\" of " + ini, "Error: ArgumentDoesNotExist"},
      {"key \"top\" of section \"empty\" of " + ini, "Error: ArgumentDoesNotExist"},
      {"key \"top\" of section \"last\" of " + ini, "Error: ArgumentDoesNotExist"},
      {"key \"a\" of file \"/proc/kmsg\"", "Error: ArgumentDoesNotExist"},
      {"exists section \"a\" of file \"/proc/kmsg\"", "boolean: False"},
  });
}

// A FIFO with no writer would hang a blocking open; every reader refuses it at once.
TEST_F(FileFamilies, FifosAreRefusedWithoutWaiting) {
  ASSERT_EQ(::mkfifo(tree.At("fifo").c_str(), 0600), 0);
  const std::string fifo = "file " + Quoted(tree.At("fifo"));
  // Only the "Error: " prefix is compared, so the kind of error is left open. A reader that did
  // block would hang the test here and not fail it.
  for (const std::string& relevance : {"number of lines of " + fifo, "content of " + fifo + " contains \"x\"",
                                       "key \"a\" of " + fifo, "exists section \"a\" of " + fifo})
    EXPECT_EQ(Evaluate(relevance).rfind("Error: ", 0), 0u) << relevance;
}

TEST_F(FileFamilies, AncestorsUpToTheRoot) {
  tree.Folder("a/b");
  tree.Write("a/b/c", "");
  // The nearest folder comes first and the root last. The expected text ends in "/tmp; /", so it
  // holds only while the scratch tree lies directly under /tmp.
  CheckAnswers({
      {"pathnames of ancestors of file " + Quoted(tree.At("a/b/c")),
       "string: " + tree.At("a/b") + "; " + tree.At("a") + "; " + tree.Path() + "; /tmp; /"},
      {"number of ancestors of folder \"/\"", "integer: 0"},
      {"pathnames of ancestors of folder \"/tmp\"", "string: /"},
  });
}

// What find lists below `folder` of `type`, relative and sorted as the C locale sorts.
std::string FindRelative(const std::string& folder, const char* type) {
  // The folder goes into the shell command unquoted, so its path must hold no blanks or shell
  // characters. "-mindepth 1" leaves out the folder itself, sed removes the leading "./", and tr
  // turns each line end into a semicolon, so the last name has one too. Without -L find does not
  // follow links, and they match neither f nor d.
  return TestPeer::Run("cd " + folder + " && LC_ALL=C find . -mindepth 1 -type " + type +
                       " | sed 's|^\\./||' | LC_ALL=C sort | tr '\\n' ';'");
}

TEST_F(FileFamilies, DescendantsDepthFirstLikeFind) {
  tree.Write("top/b.txt", "");
  tree.Write("top/A/x", "");
  tree.Write("top/c.txt", "");
  tree.Write("top/.hidden", "");
  tree.Folder("top/A/empty");
  // If the walk followed this link, linkdir/x would turn up among the files and linkdir among the
  // folders.
  tree.Link("top/linkdir", tree.At("top/A"));
  tree.Link("top/linkfile", tree.At("top/b.txt"));
  const std::string top = tree.At("top");
  // Cuts the tree's own path off each name: the pathname of top/A/x becomes "A/x", the form that
  // FindRelative gives.
  const std::string relative = "(following text of firsts \"" + top + "/\" of pathname of it as string)";
  CheckAnswers({
      {relative + " of descendants of folder " + Quoted(top), "string: .hidden; A/x; b.txt; c.txt"},
      {relative + " of descendant folders of folder " + Quoted(top), "string: A; A/empty"},
      {"number of descendants of folder " + Quoted(tree.At("top/A/empty")), "integer: 0"},
  });
  // Turns "string: a; b" into "a;b;" to match the output of FindRelative. It needs at least one
  // value, because an empty list prints "string:" with no blank after it and substr would then
  // throw. Names must not contain "; ".
  auto joined = [&](const char* relevance) {
    std::string out;
    for (std::string rest = Evaluate(relevance).substr(std::string("string: ").size()); !rest.empty();) {
      const std::size_t cut = rest.find("; ");
      out += rest.substr(0, cut) + ";";
      rest = cut == std::string::npos ? "" : rest.substr(cut + 2);
    }
    return out;
  };
  // find sorts whole paths; within this tree that is the walk's order too.
  EXPECT_EQ(joined((relative + " of descendants of folder " + Quoted(top)).c_str()), FindRelative(top, "f"));
  EXPECT_EQ(joined((relative + " of descendant folders of folder " + Quoted(top)).c_str()), FindRelative(top, "d"));
}

// "number of" walks the tree without making the values; it counts what the values are and
// what find finds, past links, fifos and dangling links.
TEST_F(FileFamilies, DescendantCountsAgreeWithTheValuesAndFind) {
  // Spreads 30 files over d0 to d3, each with s0 to s2. Files 1, 5, 9, 13, 17, 21, 25 and 29 land
  // in d1, which is the 8 added in the last check below.
  for (int i = 0; i < 30; ++i) tree.Write("top/d" + std::to_string(i % 4) + "/s" + std::to_string(i % 3) + "/f" + std::to_string(i), "x");
  tree.Write("top/plain", "");
  tree.Folder("top/d1/empty");
  // Points back to the top, so a walk that followed links would go round in circles.
  tree.Link("top/d0/up", tree.At("top"));
  tree.Link("top/d2/file-link", tree.At("top/plain"));
  tree.Link("top/d3/dangling", tree.At("top/none"));
  ASSERT_EQ(::mkfifo(tree.At("top/d2/fifo").c_str(), 0600), 0);
  const std::string top = Quoted(tree.At("top"));
  const std::string files = TestPeer::Run("find " + tree.At("top") + " -type f | wc -l | tr -d ' \n'");
  const std::string folders = TestPeer::Run("find " + tree.At("top") + " -mindepth 1 -type d | wc -l | tr -d ' \n'");
  // The "whose (true)" filter keeps everything but makes the values, so each pair sets the bare
  // count against the count of real values. In the last row d1 lies inside top and is also named
  // by itself, so its 8 files count twice: 31 + 8 = 39.
  CheckAnswers({
      {"number of descendants of folder " + top, "integer: " + files},
      {"number of (descendants of folder " + top + ") whose (true)", "integer: " + files},
      {"number of descendant folders of folder " + top, "integer: " + folders},
      {"number of (descendant folders of folder " + top + ") whose (true)", "integer: " + folders},
      {"number of descendants of folders (" + top + "; " + Quoted(tree.At("top/d1")) + ")",
       "integer: " + std::to_string(std::stoi(files) + 8)},
  });
}

// Names beyond ASCII count as their values are made, in the C locale and in a UTF-8 one: a name
// that is not text there is a value in byte form, and counted, as is what lies below it, so
// that no one can hide a file from the walk by its name.
TEST_F(FileFamilies, DescendantCountsOfNamesBeyondAsciiAgreeWithTheValues) {
  tree.Write("top/caf\xC3\xA9/inner", "x");
  tree.Write("top/plain", "");
  // The bytes FF and FE never occur in UTF-8, so these names are text in neither locale. In the
  // literals a dot and a hyphen follow the escapes; a hex digit there would be read as part of the
  // escape.
  tree.Write("top/\xFF.bin", "");
  tree.Write("top/\xFE-folder/below", "");
  const std::string top = Quoted(tree.At("top"));
  for (const char* locale : {"C.UTF-8", "C"}) {
    // The locale belongs to the whole process and decides which names are text. The call returns
    // null if the locale is not installed, and the test then stops.
    ASSERT_NE(std::setlocale(LC_CTYPE, locale), nullptr) << locale;
    EXPECT_EQ(Evaluate("number of (descendants of folder " + top + ") whose (true)"), "integer: 4") << locale;
    EXPECT_EQ(Evaluate("number of (descendant folders of folder " + top + ") whose (true)"), "integer: 2") << locale;
    EXPECT_EQ(Evaluate("number of descendants of folder " + top), "integer: 4") << locale;
    EXPECT_EQ(Evaluate("number of descendant folders of folder " + top), "integer: 2") << locale;
    // Entries whose name is no text drop out of the filter without failing the list, and "below"
    // is still found although its folder has such a name.
    EXPECT_EQ(Evaluate("names of (descendants of folder " + top + ") whose (name of it = \"below\")"),
              "string: below")
        << locale;
  }
  // Puts the locale back, so that later tests in this process do not run under another one.
  std::setlocale(LC_CTYPE, "C");
}


}  // namespace
