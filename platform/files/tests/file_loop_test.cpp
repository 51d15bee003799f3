/*
 * Walks real scratch folders with FileLoop. FileLayerAccess opens a loop on a folder, with a
 * pattern or a kind to narrow it, and HasCurrent, Current and Advance then deliver the entries in
 * collation order. What counts as a text name depends on the process's locale, and names that are
 * not text are skipped, reported, raised or delivered as bytes, as the loop was opened. Locale and
 * the record of names already told belong to the whole process, so the tests set the one
 * themselves and use a child process where the other must start fresh.
 */
#include "platform/files/file_loop.h"

#include <ostream>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/files/lower_level.h"
#include "platform/files/site_file_kind.h"
#include "platform/files/tests/test_root.h"
#include "platform/files/undecodable_names.h"
#include "platform/tests/told_lines.h"

namespace {

using UnixPlatform::FileLoop;

class FileLoopTest : public FileTests::ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    // Fixes the order to plain byte values. Under another locale the expected lists below could
    // come in a different order.
    std::setlocale(LC_COLLATE, "C");
  }
  void Touch(const std::string& name) { FileTests::WriteFile(Path(name), ""); }
  // Walks the loop to its end, so the loop is used up afterwards. The "bytes:" mark shows which
  // names came in byte form.
  std::vector<std::string> Names(FileLoop& loop) {
    std::vector<std::string> names;
    for (; loop.HasCurrent(); loop.Advance()) {
      const FileEntry& entry = loop.Current();
      names.push_back(entry.location.IsBinary() ? "bytes:" + entry.location.Name().binary : entry.location.Name().text);
    }
    return names;
  }
};

TEST_F(FileLoopTest, EveryEntryInCollationOrder) {
  for (const char* name : {"b", "a", ".hidden", "c", "B"}) Touch(name);
  FileLoop loop;
  FileLayerAccess::Start(loop, FileLocation(dir), UText());
  // Byte order: "." is 0x2e, "B" is 0x42 and "a" is 0x61, so capitals come before small letters.
  // Hidden names are delivered too.
  EXPECT_EQ(Names(loop), (std::vector<std::string>{".hidden", "B", "a", "b", "c"}));
  EXPECT_FALSE(loop.HasCurrent());
  // A loop that has run past its last entry raises this error; one that never had anything to walk
  // raises FileLoopUninitialized instead.
  EXPECT_THROW(loop.Current(), FileLoop::InvalidIteratorPosition);
}

TEST_F(FileLoopTest, PatternsAndKinds) {
  for (const char* name : {"a.log", "a.bkg", "x.LOG", "site.qvf", "*abc"}) Touch(name);
  FileLoop logs;
  FileLayerAccess::Start(logs, FileLocation(dir), UText("*.log"));
  // Matching minds the case, so x.LOG is left out.
  EXPECT_EQ(Names(logs), (std::vector<std::string>{"a.log"}));
  FileLoop content;
  FileLayerAccess::StartKind(content, FileLocation(dir), SiteFileKind::Qvf);
  EXPECT_EQ(Names(content), (std::vector<std::string>{"site.qvf"}));
  FileLoop all;
  FileLayerAccess::Start(all, FileLocation(dir), UText("*"));
  // The file named "*abc" is an ordinary name here; the star alone matches all five.
  EXPECT_EQ(Names(all).size(), 5u);
  FileLoop none;
  FileLayerAccess::Start(none, FileLocation(dir), UText("*.none"));
  EXPECT_FALSE(none.HasCurrent());
  // Kinds without an extension walk every name.
  FileLoop kind10;
  FileLayerAccess::StartKind(kind10, FileLocation(dir), SiteFileKind::Kind10);
  EXPECT_EQ(Names(kind10).size(), 5u);
}

TEST_F(FileLoopTest, NothingToWalk) {
  Touch("file");
  // A plain file and a missing path are treated alike: starting does not throw, and the loop is
  // simply empty.
  for (const std::string& where : {Path("file"), Path("missing")}) {
    FileLoop loop;
  FileLayerAccess::Start(loop, FileLocation(where), UText());
    EXPECT_FALSE(loop.HasCurrent());
    EXPECT_THROW(loop.Current(), FileLoopUninitialized);
    // Advancing an empty loop must do nothing, not fail.
    loop.Advance();
  }
  FileLoop never;
  EXPECT_THROW(never.Current(), FileLoopUninitialized);
}

TEST_F(FileLoopTest, VanishedEntriesAndDanglingLinks) {
  for (const char* name : {"a", "b", "c"}) Touch(name);
  ASSERT_EQ(::symlink("nowhere", Path("d-dangling").c_str()), 0);
  FileLoop loop;
  FileLayerAccess::Start(loop, FileLocation(dir), UText());
  ASSERT_TRUE(loop.HasCurrent());
  EXPECT_EQ(loop.Current().location.Name().text, "a");
  ::unlink(Path("b").c_str());
  // The names were gathered and sorted at the start, but an entry is looked up only when the loop
  // reaches it. "b" has gone by then, so the step from "a" lands on "c".
  loop.Advance();
  EXPECT_EQ(loop.Current().location.Name().text, "c");
  loop.Advance();
  // The dangling link is still in the folder; an ordinary loop passes it over.
  EXPECT_FALSE(loop.HasCurrent());

  FileLoop walk;
  FileLayerAccess::OpenWalk(walk, FileLocation(dir), UText(), true, true, true);
  // This walk is read through HasLoaded and Loaded. HasCurrent answers no even while entries are
  // there, so a loop written on it would see nothing.
  EXPECT_FALSE(walk.HasCurrent());
  std::vector<std::string> names;
  for (; walk.HasLoaded(); walk.Advance()) names.push_back(walk.Loaded().location.Name().text);
  // The last entry loaded can still be read after the walk has ended, here the link.
  EXPECT_EQ(walk.Loaded().status.kind, FileStatus::DanglingLink);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "c", "d-dangling"}));
}

TEST_F(FileLoopTest, NamesThatAreNotText) {
  Touch("ok");
  // Neither byte can occur in UTF-8, so this name is not text.
  Touch("\xff\xfe.bin");
  FileLoop skipping;
  FileLayerAccess::OpenListing(skipping, FileLocation(dir), UText(), true, false);
  EXPECT_EQ(Names(skipping), (std::vector<std::string>{"ok"}));
  FileLoop bytes;
  // Only the last argument differs from the listing above: with it the name is delivered in byte
  // form, without it the name is left out.
  FileLayerAccess::OpenListing(bytes, FileLocation(dir), UText(), true, true);
  EXPECT_EQ(Names(bytes), (std::vector<std::string>{"ok", "bytes:\xff\xfe.bin"}));
}

// A name in UTF-8 is text in a UTF-8 locale and not in the C locale; one in ISO-8859-1 is text
// in neither. What is no text is passed over with one line a name, once a process, and still
// read in the loops that take bytes.
struct LocaleCase {
  const char* locale;
  std::vector<std::string> text;    // delivered as text, in order
  std::vector<std::string> passed;  // passed over
};
// Named in test names by its name, not its bytes.
void PrintTo(const LocaleCase& c, std::ostream* os) { *os << c.locale; }

class FileLoopLocales : public FileLoopTest, public ::testing::WithParamInterface<LocaleCase> {
 protected:
  void SetUp() override {
    FileLoopTest::SetUp();
    // Copied into a string at once, because a later setlocale call may overwrite the text it
    // returned.
    saved_ = std::setlocale(LC_CTYPE, nullptr);
    // Stops the test if the system lacks the locale, since the expected names would then be wrong.
    ASSERT_NE(std::setlocale(LC_CTYPE, GetParam().locale), nullptr);
    for (const char* name : {"plain", "caf\xc3\xa9", "na\xefve"}) Touch(name);
  }
  void TearDown() override { std::setlocale(LC_CTYPE, saved_.c_str()); }
  std::vector<std::string> TextAndBytes(FileLoop& loop) {
    std::vector<std::string> names;
    for (; loop.HasCurrent(); loop.Advance()) {
      // Both ways to ask for the name have to agree at each entry.
      EXPECT_EQ(loop.Current().location.Name().text, loop.CurrentName());
      names.push_back(loop.CurrentName());
    }
    return names;
  }
  std::vector<std::string> Told() const {
    std::vector<std::string> told;
    for (const std::string& name : GetParam().passed)
      told.push_back(UndecodableNames::PassedOverText(FileLocation(dir), UText(name)));
    // Sorted, as the lines heard are, so the order of telling does not matter.
    std::sort(told.begin(), told.end());
    return told;
  }

 private:
  std::string saved_;
};

TEST_P(FileLoopLocales, PassesOverNamesThatAreNotTextWithOneLineEach) {
  const LocaleCase& c = GetParam();
  // Has to stand before the first walk: a name is told once, and later walks stay silent about it.
  ToldLines told;
  // With a pattern the names are converted to be matched; without one, to be loaded.
  FileLoop matched;
  FileLayerAccess::Start(matched, FileLocation(dir), UText("*"));
  EXPECT_EQ(TextAndBytes(matched), c.text);
  EXPECT_EQ(ToldLines::Sorted(), Told());
  FileLoop all;
  FileLayerAccess::Start(all, FileLocation(dir), UText());
  EXPECT_EQ(TextAndBytes(all), c.text);
  FileLoop quiet;
  FileLayerAccess::Start(quiet, FileLocation(dir), UText(), FileLoop::Undecodable::Skip);
  EXPECT_EQ(TextAndBytes(quiet), c.text);
  // Told once, however often the folder is walked.
  EXPECT_EQ(ToldLines::Sorted(), Told());

  // The inspectors' name searches fail on them.
  FileLoop raising;
  if (c.passed.empty()) {
    FileLayerAccess::Start(raising, FileLocation(dir), UText("*"), FileLoop::Undecodable::Raise);
    EXPECT_EQ(TextAndBytes(raising), c.text);
  } else {
    // The pattern makes Start convert the names to match them, so the error comes from Start
    // itself, before any entry is delivered.
    EXPECT_ANY_THROW(FileLayerAccess::Start(raising, FileLocation(dir), UText("*"), FileLoop::Undecodable::Raise));
  }
  // A loop that takes bytes has every name, the passed over ones in byte form.
  FileLoop bytes;
  FileLayerAccess::OpenListing(bytes, FileLocation(dir), UText(), true, true);
  std::vector<std::string> names;
  for (; bytes.HasCurrent(); bytes.Advance()) {
    const FileEntry& entry = bytes.Current();
    // CurrentName gives the raw bytes for an entry in byte form and the text for the others.
    EXPECT_EQ(entry.location.IsBinary() ? entry.location.Name().binary : entry.location.Name().text,
              bytes.CurrentName());
    names.push_back(bytes.CurrentName());
  }
  // All three files made in SetUp, whatever the locale.
  EXPECT_EQ(names.size(), 3u);
  EXPECT_EQ(ToldLines::Sorted(), Told());
}

INSTANTIATE_TEST_SUITE_P(Locales, FileLoopLocales,
                         ::testing::Values(LocaleCase{"C", {"plain"}, {"caf\xc3\xa9", "na\xefve"}},
                                           LocaleCase{"C.UTF-8", {"caf\xc3\xa9", "plain"}, {"na\xefve"}}),
                         [](const ::testing::TestParamInfo<LocaleCase>& info) {
                           // Test names may hold only letters, digits and underscores, so
                           // "C.UTF-8" cannot serve. The second character tells them apart: it is
                           // the terminator in "C" and a dot in "C.UTF-8".
                           return std::string(info.param.locale[1] ? "UTF8" : "C");
                         });

// Past the most names a process tells, one line says so and the rest go untold; the walk still
// passes them over.
bool TellsABoundedNumber(const std::string& folder) {
  ToldLines told;
  FileLoop loop;
  FileLayerAccess::Start(loop, FileLocation(folder), UText());
  const bool onlyText = loop.HasCurrent() && loop.CurrentName() == "ok";
  // "ok" sorts before the x names, so the start stops on it and this one step passes over all the
  // others. The lines can only be counted after it.
  loop.Advance();
  const std::vector<std::string> lines = ToldLines::Lines();
  // One line for each name up to the limit, then the closing line.
  const bool bounded = lines.size() == UndecodableNames::kMostTold + 1 &&
                       lines.back() == "More names that are not text are passed over; they are not told.";
  FileLoop again;
  // A second walk, this time with a pattern, must add no line.
  FileLayerAccess::Start(again, FileLocation(folder), UText("*"));
  return onlyText && !loop.HasCurrent() && bounded && ToldLines::Lines().size() == lines.size();
}

// In a child process, so that the names told stay its own.
TEST_F(FileLoopTest, TellsABoundedNumberOfNames) {
  // Five names more than the limit, so some are sure to go untold.
  for (std::size_t n = 0; n < UndecodableNames::kMostTold + 5; ++n) Touch("x" + std::to_string(n) + "\xff");
  Touch("ok");
  // The outcome travels as the exit code, because an expectation that failed in the child would
  // not be counted in this process.
  EXPECT_EXIT(std::exit(TellsABoundedNumber(dir) ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST_F(FileLoopTest, StartingOverDiscardsTheOldEntries) {
  Touch("one");
  FileLoop loop;
  FileLayerAccess::Start(loop, FileLocation(dir), UText());
  ASSERT_EQ(::mkdir(Path("sub").c_str(), 0755), 0);
  FileTests::WriteFile(Path("sub/two"), "");
  // The first start had already loaded "one"; it must not turn up in the walk of the second
  // folder.
  FileLayerAccess::Start(loop, At("sub"), UText());
  EXPECT_EQ(Names(loop), (std::vector<std::string>{"two"}));
}

}  // namespace
