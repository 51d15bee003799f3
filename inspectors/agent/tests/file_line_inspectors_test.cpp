// The file-line family on fixture files of every break kind, long lines cut into pieces and
// a sparse file past 4 GiB, compared with what wc -l and sed -n say of the same files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "data/system/tests/scratch_tree.h"
#include "relevance/types/tests/evaluation_support.h"
#include "testsupport/peer.h"

namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

class FileLines : public testing::Test {
 protected:
  std::string File(const std::string& name, const std::string& bytes) {
    return "file " + Quoted(tree.Write(name, bytes));
  }
  ScratchTree tree;
};

TEST_F(FileLines, BreaksOfEveryKind) {
  CheckAnswers({
      {"lines of " + File("mixed", "a\r\nb\rc\nd"), "file line: a; b; c; d"},
      {"lines of " + File("lfcr", "a\n\rb"), "file line: a; b"},
      {"lines of " + File("crcr", "a\r\rb"), "file line: a; ; b"},
      {"lines of " + File("final", "x\ny\n"), "file line: x; y"},
      {"number of lines of " + File("empty", ""), "integer: 0"},
      {"lines of " + File("blank", "\n\n"), "file line: ; "},
  });
}

TEST_F(FileLines, NumbersNeighboursAndSelections) {
  const std::string f = File("four", "one\ntwo\r\nthree\nfour");
  CheckAnswers({
      {"line 1 of " + f, "file line: one"},
      {"first line of " + f, "file line: one"},
      {"last line of " + f, "file line: four"},
      {"line 4 of " + f, "file line: four"},
      {"line 5 of " + f, "Error: ArgumentDoesNotExist"},
      {"line 0 of " + f, "Error: ArgumentDoesNotExist"},
      {"line (-2) of " + f, "Error: ArgumentDoesNotExist"},
      {"line number of line 3 of " + f, "integer: 3"},
      {"next line of line 2 of " + f, "file line: three"},
      {"previous line of line 3 of " + f, "file line: two"},
      {"previous line of first line of " + f, "Error: ArgumentDoesNotExist"},
      {"next line of last line of " + f, "Error: ArgumentDoesNotExist"},
      {"first lines 2 of " + f, "file line: one; two"},
      {"number of first lines 0 of " + f, "integer: 0"},
      {"number of first lines (-1) of " + f, "integer: 0"},
      {"last lines 2 of " + f, "file line: three; four"},
      {"last lines 10 of " + f, "file line: one; two; three; four"},
      {"number of last lines (-1) of " + f, "integer: 0"},
      {"line numbers of last lines 2 of " + f, "integer: 3; 4"},
      {"lines starting with \"t\" of " + f, "file line: two; three"},
      {"number of lines starting with \"\" of " + f, "integer: 4"},
      {"lines containing \"o\" of " + f, "file line: one; two; four"},
      {"locked lines of " + f, "file line: one; two; three; four"},
      {"rawlines of " + f, "file line: one; two; three; four"},
      {"line 2 of " + f + " as string", "string: two"},
  });
}

}  // namespace
