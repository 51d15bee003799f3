// The output sink on real files: the prefix rule on the first piece of a line, truncation of
// an existing file, and the fall-back to standard output.
#include "tools/evalq/cout_line_receiver.h"

#include <gtest/gtest.h>

#include "program_run.h"

namespace {

// Sends each inner list as one line, piece by piece, and returns what the file then holds. The
// inner block destroys the sink before the file is read, so the result does not depend on when the
// sink flushes.
std::string Write(const TemporaryFolder& folder, const std::vector<std::vector<std::string>>& lines,
                  const std::string& prefix) {
  {
    CoutLineReceiver sink(UText(folder.Path() + "/out.txt"));
    EXPECT_FALSE(sink.WritesToStandardOutput());
    sink.SetLinePrefix(prefix);
    for (const auto& pieces : lines) {
      for (const std::string& piece : pieces) sink.ReceiveText(UText(piece));
      sink.EndOfLine(OffsetRange{});
    }
  }
  return folder.Read("out.txt");
}

TEST(CoutLineReceiver, PrefixIsDroppedOnlyFromTheWholeFirstPiece) {
  TemporaryFolder folder;
  // "Q" followed by ": two" keeps its prefix because neither piece equals it alone, and after an
  // empty first piece "Q: four" is no longer the first. "Q: " followed by "Q: three" loses one
  // prefix, not both.
  EXPECT_EQ(Write(folder,
                  {{"Q: one"}, {"Q", ": two"}, {"Q: ", "Q: three"}, {"Q"}, {"", "Q: four"}, {"plain"}},
                  "Q: "),
            "one\nQ: two\nQ: three\nQ\nQ: four\nplain\n");
}

TEST(CoutLineReceiver, ExistingFileIsTruncated) {
  TemporaryFolder folder;
  folder.Write("out.txt", "old contents that are longer\n");
  // The new text is shorter, so leftovers of the old would show.
  EXPECT_EQ(Write(folder, {{"new"}}, ""), "new\n");
}

TEST(CoutLineReceiver, UnusableLocationsFallBackToStandardOutput) {
  TemporaryFolder folder;
  CoutLineReceiver missingFolder(UText(folder.Path() + "/no/such/folder/out.txt"));
  EXPECT_TRUE(missingFolder.WritesToStandardOutput());
  CoutLineReceiver empty{FileLocation()};
  EXPECT_TRUE(empty.WritesToStandardOutput());
}

}  // namespace
