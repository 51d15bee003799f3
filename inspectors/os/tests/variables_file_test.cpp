// "variables of file" over INI-like files written into a scratch folder: the entry texts,
// the lines that yield nothing, long lines, and the files that have no variables.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "data/system/tests/scratch_tree.h"
#include "inspectors/general/filesystem_object.h"
#include "inspectors/os/ini_entry_iterator.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/types/tests/evaluation_support.h"

namespace {

std::string VariablesOf(const std::string& path) { return Evaluate("variables of file \"" + path + "\""); }

}  // namespace

TEST(VariablesOfFile, EntryTextsInFileOrder) {
  struct Case {
    const char* contents;
    const char* answer;
  };
  const Case cases[] = {
      {"a = 1\n", "string: .a=1"},
      {"[main]\nb=2\n", "string: [main].b=2"},
      {"[x] trailing words\nk=v\n", "string: [x].k=v"},
      {"c=d=e\n", "string: .c=d=e"},
      {"=only value\nno equals here\n \t=blank name\nk=v\n", "string: .k=v"},
      // No comment lines: "#" and ";" lines with "=" are settings.
      {"# note=1\n; other = 2\n", "string: .# note=1; .; other=2"},
      // A "[" after blanks starts no section; one without "]" changes nothing.
      {"[s]\n  [t]\n[u\nk=v\n", "string: [s].k=v"},
      {"  [t]=1\n", "string: .[t]=1"},
      // Blanks, tabs and CR at either end of names and values go; inside they stay.
      {"[sec]  \r\n  key one \t=  some value \r\n", "string: [sec].key one=some value"},
      {"k=\n", "string: .k="},
      {"a=1\n[one]\nb=2\n[two]\nc=3\n\n\nd=4", "string: .a=1; [one].b=2; [two].c=3; [two].d=4"},
  };
  ScratchTree tree;
  for (const Case& c : cases) {
    EXPECT_EQ(VariablesOf(tree.Write("vars.ini", c.contents)), c.answer) << c.contents;
  }
}

TEST(VariablesOfFile, LongLineIsOneEntry) {
  ScratchTree tree;
  const std::string value(3000, 'v');
  const std::string path = tree.Write("long.ini", "[s]\nlong=" + value + "=tail\nnext=1\n");
  EXPECT_EQ(VariablesOf(path), "string: [s].long=" + value + "=tail; [s].next=1");
  EXPECT_EQ(Evaluate("number of variables of file \"" + path + "\""), "integer: 2");

  // A line longer than the reader's block, without a final line feed.
  const std::string huge(200000, 'h');
  EXPECT_EQ(VariablesOf(tree.Write("huge.ini", "k=" + huge)), "string: .k=" + huge);
}

TEST(VariablesOfFile, FilesWithoutVariables) {
  ScratchTree tree;
  tree.Write("empty.ini", "");
  tree.Write("blank.ini", "\n\n[only section]\nno setting\n");
  tree.Folder("folder.ini");
  tree.Link("dangling.ini", tree.At("nowhere"));
  for (const char* name : {"empty.ini", "blank.ini"}) {
    EXPECT_EQ(Evaluate("number of variables of file \"" + tree.At(name) + "\""), "integer: 0") << name;
  }
  // Whatever a folder walk hands out as files, none of these has a variable.
  EXPECT_EQ(Evaluate("number of variables of files of folder \"" + tree.Path() + "\""), "integer: 0");
}

TEST(VariablesOfFile, EachEvaluationReadsFromTheStart) {
  ScratchTree tree;
  const std::string path = tree.Write("vars.ini", "[a]\nx=1\ny=2\n");
  EXPECT_EQ(Evaluate("(it starts with \"[a].\") of variables of file \"" + path + "\""), "boolean: True; True");
  EXPECT_EQ(Evaluate("exists variable whose (it = \"[a].y=2\") of file \"" + path + "\""), "boolean: True");
  EXPECT_EQ(VariablesOf(tree.Write("vars.ini", "[b]\nz=3\n")), "string: [b].z=3");
}

// A FIFO is refused without a read that would wait for a writer; the iterator stays usable.
TEST(IniEntryIterator, RefusesFifoAndReopens) {
  ScratchTree tree;
  ASSERT_EQ(::mkfifo(tree.At("fifo.ini").c_str(), 0600), 0);
  IniEntryIterator entries;
  EXPECT_THROW(entries.First(filesystem_object(FileLocation(UText(tree.At("fifo.ini"))))), NoSuchObject);
  const filesystem_object file(FileLocation(UText(tree.Write("a.ini", "x=1\ny=2\n"))));
  EXPECT_EQ(entries.First(file), ".x=1");
  EXPECT_EQ(entries.First(file), ".x=1");
  EXPECT_EQ(entries.ReadIniFileAsSectionKeyValues(), ".y=2");
  EXPECT_THROW(entries.ReadIniFileAsSectionKeyValues(), NoSuchObject);
  EXPECT_THROW(entries.ReadIniFileAsSectionKeyValues(), NoSuchObject);
}
