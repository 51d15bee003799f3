/*
 * Pins FileLocation, a path held either as text or, when named by bytes, in byte form. The tests
 * cover how it is built, joined, taken apart, compared and shown, and which error each impossible
 * request raises. Joins and copies carry an attachment along with the path. The last tests ask a
 * real scratch folder about existence and free space.
 */
#include "platform/files/file_location.h"

#include <gtest/gtest.h>

#include "platform/files/file_error.h"
#include "platform/files/tests/test_root.h"

namespace {

// An attachment with a value to recognise it by. Clone lets a location copy what it holds through
// the base class, without knowing the type.
struct Note : LocationAttachment {
  explicit Note(int v) : value(v) {}
  std::unique_ptr<LocationAttachment> Clone() const override { return std::make_unique<Note>(value); }
  int value;
};

TEST(FileLocation, TextConstructorTrimsOneSeparator) {
  // One trailing separator goes and no more, so "x//" keeps one; the root is left whole, since
  // trimming it would leave an empty path. FromNativePath keeps the text exactly as given.
  EXPECT_EQ(FileLocation("/var/tmp/").Text(), "/var/tmp");
  EXPECT_EQ(FileLocation("/").Text(), "/");
  EXPECT_EQ(FileLocation("x//").Text(), "x/");
  EXPECT_EQ(FileLocation::FromNativePath("/var/tmp/").Text(), "/var/tmp/");
  EXPECT_TRUE(FileLocation::FromNativePath(nullptr).IsEmpty());
  std::string given = "/moved/";
  FileLocation taken(std::move(given));
  EXPECT_EQ(taken.Text(), "/moved");
  AutoUString<UTF8> owned(UText("/owned/"));
  FileLocation fromOwned(std::move(owned));
  EXPECT_EQ(fromOwned.Text(), "/owned");
  // The move leaves the source empty.
  EXPECT_TRUE(owned.IsEmpty());
}

TEST(FileLocation, TextJoin) {
  // Separators at both ends of the child are dropped and those inside it stay: "//b//" joins as
  // "b", and a child of separators alone adds nothing. A parent that already ends in one gets no
  // second.
  struct {
    const char* parent;
    const char* child;
    const char* expected;
  } rows[] = {{"/a", "b", "/a/b"}, {"/a/", "b", "/a/b"}, {"/a", "//b//", "/a/b"},
              {"/a", "///", "/a"}, {"/a", "b/c", "/a/b/c"}, {"/", "x", "/x"}};
  for (auto& row : rows) EXPECT_EQ(FileLocation(FileLocation(row.parent), UText(row.child)).Text(), row.expected);
  // An empty parent is refused, because the join would otherwise quietly become a path at the root
  // or a relative one.
  EXPECT_THROW(FileLocation(FileLocation(), UText("b")), EmptyFileLocationError);
}

TEST(FileLocation, ChildNamedRefusesNamesThatLeaveTheFolder) {
  FileLocation folder("/data");
  EXPECT_EQ(FileLocation::ChildNamed(folder, UText("file.txt")).Text(), "/data/file.txt");
  // Only the whole names "." and ".." are refused, not a name that merely begins with dots.
  EXPECT_EQ(FileLocation::ChildNamed(folder, UText("..hidden")).Text(), "/data/..hidden");
  for (const char* bad : {"..", ".", "", "a/b", "/etc", "../x"})
    EXPECT_THROW(FileLocation::ChildNamed(folder, UText(bad)), IllegalFileName) << bad;
}

TEST(FileLocation, ParentAndName) {
  EXPECT_EQ(FileLocation("/a/b").Parent().Text(), "/a");
  EXPECT_EQ(FileLocation("/a").Parent().Text(), "/");
  // The whole run of separators before the name is skipped, so the parent does not end in one.
  EXPECT_EQ(FileLocation("/a//b").Parent().Text(), "/a");
  // Three ways to have no parent, each with its own class: the root, a path without a separator,
  // and an empty one.
  EXPECT_THROW(FileLocation("/").Parent(), RootHasNoParent);
  EXPECT_THROW(FileLocation("abc").Parent(), InvalidFileLocation);
  EXPECT_THROW(FileLocation().Parent(), EmptyFileLocationError);
  EXPECT_EQ(FileLocation("/a/b.txt").Name().text, "b.txt");
  EXPECT_EQ(FileLocation("plain").Name().text, "plain");
  EXPECT_TRUE(FileLocation().Name().IsEmpty());
  try {
    FileLocation("/").Parent();
  } catch (const RootHasNoParent& e) {
    EXPECT_EQ(e.GetMessage().ToStdString(), "File error \"15RootHasNoParent\" on \"/\"");
  }
}

TEST(FileLocation, BinaryJoinParentAndName) {
  FileLocation joined = FileLocation::JoinBytes(FileLocation("/d"), UText("x"));
  EXPECT_EQ(joined.Binary(), "/d/x");
  // Counts the bytes before the separator: two for "/d".
  EXPECT_EQ(joined.ParentLength(), 2);
  FileLocation parent = joined.Parent();
  EXPECT_EQ(parent.Binary(), "/d");
  EXPECT_EQ(joined.Name().binary, "x");
  FileLocation atRoot = FileLocation::JoinBytes(FileLocation("/"), UText("x"));
  EXPECT_EQ(atRoot.Binary(), "/x");
  // Nothing stands before the separator in "/x", so the length is 0. Parent must still answer "/"
  // and not an empty location, and it does so in text form.
  EXPECT_EQ(atRoot.ParentLength(), 0);
  EXPECT_EQ(atRoot.Parent().Text(), "/");
  EXPECT_FALSE(atRoot.Parent().IsBinary());
  // A text join onto a byte-form parent stays in byte form.
  EXPECT_EQ(FileLocation(joined, UText("y")).Binary(), "/d/x/y");
}

TEST(FileLocation, CompareAndContains) {
  // Empty sorts before everything else, a path before what lies below it, and otherwise bytes
  // decide: "B" is 0x42 and "a" is 0x61. Text and byte form of the same path are equal.
  EXPECT_LT(FileLocation().Compare(FileLocation("/")), 0);
  EXPECT_EQ(FileLocation().Compare(FileLocation()), 0);
  EXPECT_LT(FileLocation("/a").Compare(FileLocation("/a/b")), 0);
  EXPECT_LT(FileLocation("/B").Compare(FileLocation("/a")), 0);
  EXPECT_EQ(FileLocation("/a").Compare(FileLocation::FromBytes(UText("/a"))), 0);
  FileLocation a("/a");
  EXPECT_TRUE(a.Contains(FileLocation("/a")));
  EXPECT_TRUE(a.Contains(FileLocation("/a/b/c")));
  // A shared beginning is not enough: the next character after "/a" has to be a separator.
  EXPECT_FALSE(a.Contains(FileLocation("/ab")));
  EXPECT_FALSE(a.ContainsStrictly(FileLocation("/a")));
  EXPECT_TRUE(a.ContainsStrictly(FileLocation("/a/b")));
  // The root already ends in its separator, so no further one can be asked for after it.
  EXPECT_TRUE(FileLocation("/").Contains(FileLocation("/x/y")));
  EXPECT_THROW(a.Contains(FileLocation()), EmptyFileLocationError);
}

TEST(FileLocation, DisplayTextAndNativePath) {
  // Byte form is shown in hexadecimal, 68 69 for "hi", with the text added only when the bytes are
  // valid UTF-8.
  EXPECT_EQ(FileLocation::FromBytes(UText("hi")).DisplayText(), "6869 (UTF8: hi)");
  EXPECT_EQ(FileLocation::FromBytes(UText("\xff\x41", 2)).DisplayText(), "ff41");
  EXPECT_EQ(FileLocation("/t").DisplayText(), "/t");
  std::string native = FileLocation("/n/p").NativePath();
  // Read through c_str(), as a system call would, up to the first NUL.
  EXPECT_EQ(std::string(native.c_str()), "/n/p");
}

TEST(FileLocation, SplitPattern) {
  FileLocation folder;
  // A last name holding * or ? is returned as the pattern, and the part before it goes into
  // folder. Without a wildcard the result is empty and folder gets the whole path.
  EXPECT_EQ(FileLocation("/logs/*.log").SplitPattern(folder), "*.log");
  EXPECT_EQ(folder.Text(), "/logs");
  EXPECT_EQ(FileLocation("/logs/a.log").SplitPattern(folder), "");
  EXPECT_EQ(folder.Text(), "/logs/a.log");
  EXPECT_EQ(FileLocation("*.txt").SplitPattern(folder), "*.txt");
  // A pattern alone has no folder part, so the value left from the call before must be cleared.
  EXPECT_TRUE(folder.IsEmpty());
  EXPECT_EQ(FileLocation("/a?").SplitPattern(folder), "a?");
  EXPECT_EQ(folder.Text(), "/");
  EXPECT_THROW(FileLocation().SplitPattern(folder), EmptyFileLocationError);
}

TEST(FileLocation, DateFromName) {
  int y = 0, m = 0, d = 0;
  // The eight digits are read as four for the year, two for the month and two for the day.
  FileLocation("/logs/20240131.log").DateFromName(y, m, d);
  EXPECT_EQ(y, 2024);
  EXPECT_EQ(m, 1);
  EXPECT_EQ(d, 31);
  EXPECT_THROW(FileLocation("/logs/2024.x").DateFromName(y, m, d), IllegalFileName);
}

TEST(FileLocation, AttachmentIsDeepCopiedAndCarriedByJoins) {
  FileLocation base("/base");
  base.SetAttachment(std::make_unique<Note>(7));
  FileLocation copy = base;
  ASSERT_NE(copy.Attachment(), nullptr);
  // Different pointers with equal values: the copy owns a clone, so neither location can free or
  // change the other's.
  EXPECT_NE(copy.Attachment(), base.Attachment());
  EXPECT_EQ(static_cast<Note*>(copy.Attachment())->value, 7);
  FileLocation child(base, UText("c"));
  ASSERT_NE(child.Attachment(), nullptr);
  EXPECT_EQ(static_cast<Note*>(child.Attachment())->value, 7);
  // A child named by bytes, and one below a byte-form parent, keep it too.
  for (const FileLocation& byBytes : {FileLocation::JoinBytes(base, UText("\xff")),
                                      FileLocation(FileLocation::JoinBytes(base, UText("\xff")), UText("d"))}) {
    ASSERT_NE(byBytes.Attachment(), nullptr) << byBytes.DisplayText();
    EXPECT_EQ(static_cast<Note*>(byBytes.Attachment())->value, 7);
  }
  // An assignment that dropped its own attachment before cloning the source's would lose it here.
  copy = copy;
  EXPECT_NE(copy.Attachment(), nullptr);
}

class FileLocationOnDisk : public FileTests::ScratchTest {};

TEST_F(FileLocationOnDisk, ExistsCountsDanglingLinks) {
  FileTests::WriteFile(Path("f"), "x");
  // The target does not exist, so a check that followed the link would say there is nothing here.
  ASSERT_EQ(::symlink("missing", Path("dangling").c_str()), 0);
  EXPECT_TRUE(At("f").Exists());
  EXPECT_TRUE(At("dangling").Exists());
  EXPECT_FALSE(At("none").Exists());
}

TEST_F(FileLocationOnDisk, FreeSpaceAnswersOrSaysUnknown) {
  EXPECT_GT(FileLocation(dir).FreeSpace(), 0u);
  // ~0ull is the answer for unknown, so a real figure has to be below it.
  EXPECT_LT(FileLocation(dir).FreeSpace(), ~0ull);
  // A path the file system cannot be asked about is no failure: its free space is unknown.
  EXPECT_EQ(At("missing/deeper").FreeSpace(), ~0ull);
  FileTests::WriteFile(Path("plain"), "x");
  // Here the way leads through a plain file, a different system error from the missing folder
  // above, with the same answer.
  EXPECT_EQ(At("plain/below").FreeSpace(), ~0ull);
}

}  // namespace
