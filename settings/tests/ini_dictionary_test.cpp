/*
 * Exercises IniDictionary from both ends: text is put in a file and read by Load, or entries are
 * made with Set and written by WriteToDescriptor, often to be loaded again. Entries are named
 * "section:key"; a name without a colon is the section itself, held as an entry with no value.
 * Reader and writer share a limit of 3071 bytes a line, newline included, so several cases sit on
 * it or one byte past it. LoadText and WriteOut use different file names, so one test folder
 * serves a whole load, write and reload.
 */
#include "settings/ini_dictionary.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "settings/tests/settings_test_support.h"

namespace {

struct Loaded {
  IniDictionaryPtr dictionary;
  // Null means either that the name is absent or that its entry has no value; tests that must tell
  // these apart ask Contains.
  const char* Get(const char* name) const { return IniDictionary::GetString(dictionary.get(), name); }
};

// Each call writes the same file.ini, so a loop over cases replaces the text of the case before.
// The dictionary is null if Load fails.
Loaded LoadText(const TestFolder& folder, const std::string& text) {
  const std::string path = folder.At("/file.ini");
  WriteFileStamped(path, text);
  return Loaded{IniDictionaryPtr(IniDictionary::Load(path.c_str()))};
}

// Returns the bytes the writer produced, read back from the file. The writer's own return value
// goes to `result` and the names it could not write to `leftOut`, when the caller passes them.
std::string WriteOut(const TestFolder& folder, const IniDictionary* dictionary, int* result = nullptr,
                     std::vector<std::string>* leftOut = nullptr) {
  const std::string path = folder.At("/out.ini");
  // O_TRUNC matters because some tests write twice in one folder: a shorter second output would
  // otherwise keep the tail of the first.
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int written = IniDictionary::WriteToDescriptor(dictionary, descriptor, leftOut);
  ::close(descriptor);
  if (result) *result = written;
  return ReadWhole(path);
}

}  // namespace

TEST(IniDictionary, HashIsCaseBlindOneAtATime) {
  // With no bytes to mix, h stays 0, and the closing shifts of 0 give 0 again.
  EXPECT_EQ(IniDictionary::Hash(""), 0u);
  EXPECT_EQ(IniDictionary::Hash("Section:Key"), IniDictionary::Hash("section:key"));
  // One-at-a-time over "a" (0x61): h = 0x61 + (0x61 << 10) = 0x18461, then ^= h >> 6, ...
  std::uint32_t h = 0x61;
  h += h << 10;
  h ^= h >> 6;
  // The two steps above run once for each byte; these last three run once after the final byte.
  // For "a" the first two give 0x18270 and the whole hash is 0xCA2E9442.
  h += h << 3;
  h ^= h >> 11;
  h += h << 15;
  EXPECT_EQ(IniDictionary::Hash("A"), h);
  // Bytes above 0x7F count as negative values.
  std::uint32_t n = static_cast<std::uint32_t>(-1);
  // Starting from -1 this gives 0xFFFFFBFF, where an unsigned 0xFF would give 0x3FCFF, so the two
  // readings of the byte part at the first step.
  n += n << 10;
  n ^= n >> 6;
  n += n << 3;
  n ^= n >> 11;
  n += n << 15;
  EXPECT_EQ(IniDictionary::Hash("\xFF"), n);
}

TEST(IniDictionary, SetKeepsFirstCaseAndGrowsFrom128To256) {
  IniDictionaryPtr dictionary(IniDictionary::Create(0));
  // A requested size of 0 still gives room for 128 entries.
  EXPECT_EQ(dictionary->capacity, 128);
  IniDictionary::Set(dictionary.get(), "Sec:KEY", "one");
  IniDictionary::Set(dictionary.get(), "sec:key", "two");
  EXPECT_EQ(dictionary->count, 1);
  // The second Set found the entry whatever its case and replaced only the value; the name keeps
  // the spelling it was first given.
  EXPECT_EQ(dictionary->names[0], "Sec:KEY");
  EXPECT_STREQ(IniDictionary::GetString(dictionary.get(), "SEC:key"), "two");
  // Setting null drops the value but keeps the entry, so GetString gives null while Contains still
  // gives 1.
  IniDictionary::Set(dictionary.get(), "sec:key", nullptr);
  EXPECT_EQ(IniDictionary::GetString(dictionary.get(), "sec:key"), nullptr);
  EXPECT_EQ(IniDictionary::Contains(dictionary.get(), "sec:key"), 1);
  // One entry is there already and this adds 128 more, so the last one is the 129th and forces the
  // growth. The lookups below take a name from each end of the range, to show that entries stay
  // reachable after it.
  for (int i = 1; i < 129; ++i) IniDictionary::Set(dictionary.get(), ("s:k" + std::to_string(i)).c_str(), "v");
  EXPECT_EQ(dictionary->count, 129);
  EXPECT_EQ(dictionary->capacity, 256);
  EXPECT_STREQ(IniDictionary::GetString(dictionary.get(), "s:k1"), "v");
  EXPECT_STREQ(IniDictionary::GetString(dictionary.get(), "s:k128"), "v");
  // A null dictionary is tolerated: Set answers 0, GetString null, and the section calls -1, which
  // keeps "no dictionary" apart from "no sections".
  EXPECT_EQ(IniDictionary::Set(nullptr, "a", "b"), 0);
  EXPECT_EQ(IniDictionary::GetString(nullptr, "a"), nullptr);
  EXPECT_EQ(IniDictionary::NextSectionIndex(nullptr, -1), -1);
  EXPECT_EQ(IniDictionary::SectionCount(nullptr), -1);
}

TEST(IniDictionary, ParsesLinesAsTheFilesWriteThem) {
  TestFolder folder;
  // The header lines show where a section name ends: at the last closing bracket, so
  // "[Two]]Brackets]" keeps its inner pair, or at the end of the line when there is none, trailing
  // blank included. Text after the closing bracket is dropped.
  const Loaded ini = LoadText(folder,
                              "top=before any section\n"
                              "[Main]\n"
                              "a=value\n"
                              "b  =  value  \n"
                              "c = value ; and more words\n"
                              "d = \"a quoted value\" trailing\n"
                              "e = \"\"\n"
                              "f = ''\n"
                              "g = 'single'\n"
                              "h =\n"
                              "i = \"unclosed value\n"
                              "j = ends with %\n"
                              "k = nul%00after\n"
                              "l = x=y#z\"q\"\n"
                              "no equals sign\n"
                              "  # indented comment\n"
                              "[Other] trailing text\n"
                              "x = 1\n"
                              "[Two]]Brackets]\n"
                              "y = 2\n"
                              "[No close bracket \n"
                              "z = 3\r\n");
  // A null value means the name must be absent. A key before any header gets an empty section
  // name, hence ":top". A semicolon or hash inside a value is part of it. Double quotes are
  // stripped and end the value, single quotes stay unless they enclose nothing, and "%00" decodes
  // to a nul that ends the string.
  struct Case {
    const char* name;
    const char* value;
  } cases[] = {
      {":top", "before any section"},
      {"Main:a", "value"},
      {"Main:b", "value"},
      {"Main:c", "value ; and more words"},
      {"Main:d", "a quoted value"},
      {"Main:e", ""},
      {"Main:f", ""},
      {"Main:g", "'single'"},
      {"Main:h", nullptr},
      {"Main:i", "unclosed value"},
      {"Main:j", nullptr},
      {"Main:k", "nul"},
      {"Main:l", "x=y#z\"q\""},
      {"Other:x", "1"},
      {"Two]]Brackets:y", "2"},
      {"No close bracket :z", "3"},
  };
  for (const Case& c : cases) {
    // Contains is used for the absent names because a null from Get would also fit an entry
    // without a value.
    if (c.value)
      EXPECT_STREQ(ini.Get(c.name), c.value) << c.name;
    else
      EXPECT_EQ(IniDictionary::Contains(ini.dictionary.get(), c.name), 0) << c.name;
  }
  // Main, Other, "Two]]Brackets" and "No close bracket "; the key before the first header adds no
  // section.
  EXPECT_EQ(IniDictionary::SectionCount(ini.dictionary.get()), 4);
  // Sections are numbered from 0 in file order, so 1 is the second.
  EXPECT_STREQ(IniDictionary::SectionName(ini.dictionary.get(), 1), "Other");
  // "h =", "j = ends with %" and "no equals sign" hold nothing the dictionary takes.
  EXPECT_EQ(ini.dictionary->ignoredLines, 3);
}

// The reader takes a setting whose line fits, or whose line the writer writes back within the
// limit: a longer one is left out whole (never cut, and never read as pieces that could make
// settings of their own), counted, and the first one named. One whose line fits but whose value
// grows past it once percent-encoded is taken as read, counted and named apart: only the next
// write leaves it out.
TEST(IniDictionary, ASettingLongerThanALineTheWriterWritesIsLeftOutWhole) {
  TestFolder folder;
  // "k = " + value + "\n" is 3071 bytes for a value of 3066 plain bytes.
  enum Outcome { Taken, TakenUnwritable, LeftOut };
  std::string accents;
  // Each letter is two bytes and each byte is encoded as three, so these 1100 bytes need 3300 when
  // written, past the 3066 a key of one letter leaves.
  for (int i = 0; i < 550; ++i) accents += "\xC3\xA9";
  // The raw line and the line as written back are measured separately. "k=" with 3066 bytes is
  // 3069 bytes raw and 3071 once written with blanks. The 3100 blanks before the equals sign make
  // a raw line that is too long, but it is written back short, so it is taken. 3066 bytes of 0xC3
  // fit as read yet encode to 9198.
  const struct {
    const char* name;
    std::string line;
    Outcome outcome;
  } cases[] = {
      {"fits exactly", "k = " + std::string(3066, 'v') + "\n", Taken},
      {"one byte over", "k = " + std::string(3067, 'v') + "\n", LeftOut},
      {"unpadded hand edit read back padded", "k=" + std::string(3066, 'v') + "\n", Taken},
      {"long only before the equals sign", "k" + std::string(3100, ' ') + "= v\n", Taken},
      {"fits only unencoded", "k = " + std::string(1100, '\xC3') + "\n", TakenUnwritable},
      {"550 accented letters", "k = " + accents + "\n", TakenUnwritable},
      {"unencoded at the limit", "k = " + std::string(3066, '\xC3') + "\n", TakenUnwritable},
      {"unencoded one byte over", "k = " + std::string(3067, '\xC3') + "\n", LeftOut},
      {"tail that looks like a setting", "k = " + std::string(3100, 'v') + " x = y\n", LeftOut},
      {"5000 bytes", "k = " + std::string(5000 - 5, 'v') + "\n", LeftOut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool taken = c.outcome != LeftOut;
    // The comment of 4000 equals signs is itself over the limit; it must not count as an overlong
    // setting. "after" shows that reading resumes at the right place behind the long line.
    const Loaded ini = LoadText(folder, "[S]\n" + c.line + "after = 1\n# " + std::string(4000, '=') + "\n");
    EXPECT_EQ(ini.Get("S:k") != nullptr, taken);
    EXPECT_EQ(ini.dictionary->overlongLines, taken ? 0 : 1);
    // The name stays empty for as long as its counter is 0.
    EXPECT_EQ(ini.dictionary->firstOverlong, taken ? "" : "S:k");
    EXPECT_EQ(ini.dictionary->unwritableValues, c.outcome == TakenUnwritable ? 1 : 0);
    EXPECT_EQ(ini.dictionary->firstUnwritable, c.outcome == TakenUnwritable ? "S:k" : "");
    EXPECT_EQ(ini.dictionary->ignoredLines, 0);
    if (c.outcome == TakenUnwritable) {
      // The 5 bytes taken off are "k = " and the newline, so the value is held at its full length
      // and not cut to what could be written.
      EXPECT_EQ(std::strlen(ini.Get("S:k")), c.line.size() - 5);
    }
    // Nothing of the long line, nor of the long comment, became a setting of its own.
    EXPECT_STREQ(ini.Get("S:after"), "1");
    // The section counts as an entry too: S, S:k and S:after make 3, and without S:k there are 2.
    EXPECT_EQ(ini.dictionary->count, taken ? 3 : 2);
    // What the writer can write is written back whole; the rest is left out of the file.
    std::vector<std::string> leftOut;
    // Starts at the writer's failure value, so the 0 expected below can only come from the call.
    int result = -1;
    WriteOut(folder, ini.dictionary.get(), &result, &leftOut);
    EXPECT_EQ(result, 0);
    // Only a value the dictionary holds can be named here. A line the reader refused never became
    // an entry, so the writer has nothing to report for it.
    EXPECT_EQ(leftOut, c.outcome == TakenUnwritable ? std::vector<std::string>{"S:k"} : std::vector<std::string>{});
    IniDictionaryPtr back(IniDictionary::Load(folder.At("/out.ini").c_str()));
    // Whatever the writer puts out, the reader must take without complaint, so both counters are 0
    // in every case.
    EXPECT_EQ(back->overlongLines, 0);
    EXPECT_EQ(back->unwritableValues, 0);
    EXPECT_STREQ(IniDictionary::GetString(back.get(), "S:after"), "1");
    if (c.outcome == Taken) {
      EXPECT_STREQ(IniDictionary::GetString(back.get(), "S:k"), ini.Get("S:k"));
    } else {
      EXPECT_EQ(IniDictionary::Contains(back.get(), "S:k"), 0);
    }
  }
  // A section header too long to be written back takes its keys with it.
  const Loaded ini = LoadText(folder, "[" + std::string(3070, 's') + "]\nk = 1\n[T]\nk = 2\n");
  // The header counts as one and "k = 1" as the other. The key is dropped with its section because
  // it would otherwise be filed under a wrong name.
  EXPECT_EQ(ini.dictionary->overlongLines, 2);
  // For a header the name recorded is the bare section name, with no colon or key.
  EXPECT_EQ(ini.dictionary->firstOverlong, std::string(3070, 's'));
  EXPECT_STREQ(ini.Get("T:k"), "2");
  EXPECT_EQ(IniDictionary::SectionCount(ini.dictionary.get()), 1);
}

// Every editor's line end ends a line: a line feed, a carriage return and line feed, and a lone
// carriage return (the classic one), in one file or mixed; the last line needs none. A file of
// lone carriage returns is read whole, not as one header.
TEST(IniDictionary, EveryLineEndEndsALineALoneCarriageReturnAmongThem) {
  TestFolder folder;
  // The empty line and the comment holding an equals sign are there to be passed over: neither may
  // become a setting or count as ignored.
  const std::string lines[] = {"[Software\\Client]", "ComputerId = 4242", "quoted = \"a b\"", "",
                               "# comment = no", "[Other]", "plain=1"};
  const struct {
    const char* name;
    std::vector<const char*> ends;  // the end of each line in turn, the last one's last
  } cases[] = {
      {"line feeds", {"\n"}},
      {"carriage returns and line feeds", {"\r\n"}},
      {"lone carriage returns", {"\r"}},
      {"lone carriage returns, none after the last line", {"\r", "\r", "\r", "\r", "\r", "\r", ""}},
      {"mixed", {"\r", "\n", "\r\n", "\r", "\n\r", "\r", "\r"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    // The index wraps, so a single end serves every line, while a list of seven gives each line
    // its own.
    for (std::size_t i = 0; i < std::size(lines); ++i) text += lines[i] + std::string(c.ends[i % c.ends.size()]);
    const Loaded ini = LoadText(folder, text);
    EXPECT_STREQ(ini.Get("Software\\Client:ComputerId"), "4242");
    EXPECT_STREQ(ini.Get("Software\\Client:quoted"), "a b");
    EXPECT_STREQ(ini.Get("Other:plain"), "1");
    // Shows that the comment line began as a line of its own and was recognised as a comment.
    EXPECT_EQ(IniDictionary::Contains(ini.dictionary.get(), "Software\\Client:# comment"), 0);
    EXPECT_EQ(IniDictionary::SectionCount(ini.dictionary.get()), 2);
    EXPECT_EQ(ini.dictionary->ignoredLines, 0);
  }
  // IniLineEnd gives the position just past the end of the line that starts at `at`. "\r\n" is
  // passed as one end, taking 2 to 5, but "\n\r" is two, leaving an empty line from 7 to 8. The
  // last line has no end and yields the size, 9, which stops the loop.
  const std::string_view bytes = "a\rb\r\nc\n\rd";
  std::vector<std::size_t> ends;
  for (std::size_t at = 0; at < bytes.size(); at = IniLineEnd(bytes, at)) ends.push_back(IniLineEnd(bytes, at));
  EXPECT_EQ(ends, (std::vector<std::size_t>{2, 5, 7, 8, 9}));
}

// Editors may begin the file with the UTF-8 byte-order mark: the first section stays a section.
TEST(IniDictionary, AByteOrderMarkBeforeTheFirstSectionIsPassedOver) {
  TestFolder folder;
  const Loaded ini = LoadText(folder, "\xEF\xBB\xBF[First]\nk = 1\n[Second]\nj = 2\n");
  EXPECT_STREQ(ini.Get("First:k"), "1");
  EXPECT_STREQ(ini.Get("Second:j"), "2");
  // Were the mark left in place, the first line would not begin with a bracket and, having no
  // equals sign, would be counted as ignored.
  EXPECT_EQ(ini.dictionary->ignoredLines, 0);
  EXPECT_EQ(IniDictionary::SectionCount(ini.dictionary.get()), 2);
}

TEST(IniDictionary, MissingFileGivesNullEmptyFileGivesEmptyDictionary) {
  TestFolder folder;
  // Null sets a missing file apart from one that is there but holds no settings.
  EXPECT_EQ(IniDictionary::Load(folder.At("/absent.ini").c_str()), nullptr);
  const Loaded ini = LoadText(folder, "# only a comment\n\n");
  ASSERT_TRUE(ini.dictionary);
  EXPECT_EQ(ini.dictionary->count, 0);
  // Comments and blank lines are skipped on purpose and do not count as ignored.
  EXPECT_EQ(ini.dictionary->ignoredLines, 0);
}

TEST(IniDictionary, WritesSectionsPaddedAndEncodedAndReadsThemBack) {
  TestFolder folder;
  IniDictionaryPtr dictionary(IniDictionary::Create(0));
  IniDictionary* d = dictionary.get();
  // An entry outside any section has no place in the sectioned layout, so it is dropped from the
  // output once a section exists.
  IniDictionary::Set(d, ":orphan", "lost when sections exist");
  IniDictionary::Set(d, "First", nullptr);
  IniDictionary::Set(d, "First:plain", "value");
  IniDictionary::Set(d, "Second", nullptr);
  // Holds a blank, a tab, a percent sign, a quote and two bytes above 0x7F, each of which must be
  // encoded to come back unchanged.
  IniDictionary::Set(d, "Second:odd", "a b\t%\"caf\xC3\xA9");
  IniDictionary::Set(d, "Second:empty", "");
  // Set after Second and spelled in another case, it must still be written under First: the writer
  // gathers keys by section name without regard to case, not by insertion order.
  IniDictionary::Set(d, "first:Later", "grouped under First");
  IniDictionary::Set(d, "Valueless", nullptr);
  IniDictionary::Set(d, "Valueless:none", nullptr);
  int result = -1;
  const std::string text = WriteOut(folder, d, &result);
  EXPECT_EQ(result, 0);
  // Keys are padded to 30 columns. An empty value is written as two quotes because a bare "empty
  // =" would be ignored on reading. Valueless has no key with a value, so not even its header
  // appears.
  EXPECT_EQ(text,
            "\n[First]\n"
            "plain                          = value\n"
            "Later                          = grouped%20under%20First\n"
            "\n[Second]\n"
            "odd                            = a%20b%09%25%22caf%C3%A9\n"
            "empty                          = \"\"\n"
            "\n");
  IniDictionaryPtr back(IniDictionary::Load(folder.At("/out.ini").c_str()));
  EXPECT_STREQ(IniDictionary::GetString(back.get(), "Second:odd"), "a b\t%\"caf\xC3\xA9");
  EXPECT_STREQ(IniDictionary::GetString(back.get(), "Second:empty"), "");
  EXPECT_STREQ(IniDictionary::GetString(back.get(), "First:Later"), "grouped under First");
  EXPECT_EQ(IniDictionary::Contains(back.get(), ":orphan"), 0);
  EXPECT_EQ(IniDictionary::Contains(back.get(), "Valueless"), 0);
}

TEST(IniDictionary, WithoutSectionsEveryEntryIsOneLine) {
  TestFolder folder;
  IniDictionaryPtr dictionary(IniDictionary::Create(0));
  IniDictionary::Set(dictionary.get(), ":a", "1");
  IniDictionary::Set(dictionary.get(), ":b", nullptr);
  // With no section to group by, the full name is written, leading colon included and without
  // padding. ":b" has no value and so gives no line.
  EXPECT_EQ(WriteOut(folder, dictionary.get()), ":a = 1\n");
  IniDictionaryPtr empty(IniDictionary::Create(0));
  int result = -1;
  // Nothing to write is still a success: the output is empty and the result 0.
  EXPECT_EQ(WriteOut(folder, empty.get(), &result), "");
  EXPECT_EQ(result, 0);
  // Descriptor 1 is valid, so the failure comes from the null dictionary alone; the next line
  // fails on the descriptor even though there is nothing to write.
  EXPECT_EQ(IniDictionary::WriteToDescriptor(nullptr, 1), -1);
  EXPECT_EQ(IniDictionary::WriteToDescriptor(empty.get(), -1), -1);
}

TEST(IniDictionary, ValueTooLongToReadBackIsLeftOutAndTheRestWritten) {
  TestFolder folder;
  IniDictionaryPtr dictionary(IniDictionary::Create(0));
  IniDictionary::Set(dictionary.get(), "S", nullptr);
  // The line is key, padding, " = ", the value and a newline: 30 + 3 + 3037 + 1 = 3071 bytes.
  IniDictionary::Set(dictionary.get(), "S:k", std::string(3037, 'x').c_str());
  int result = -1;
  WriteOut(folder, dictionary.get(), &result);
  EXPECT_EQ(result, 0);
  IniDictionaryPtr back(IniDictionary::Load(folder.At("/out.ini").c_str()));
  // The padded line is exactly at the limit, so the value must come back uncut.
  EXPECT_EQ(std::string(IniDictionary::GetString(back.get(), "S:k")).size(), 3037u);
  // Without the padding the line still fits.
  IniDictionary::Set(dictionary.get(), "S:k", std::string(3066, 'x').c_str());
  // Padded, this line would be 30 + 3 + 3066 + 1 = 3100 bytes, so the writer drops the padding and
  // gets 1 + 3 + 3066 + 1 = 3071.
  EXPECT_EQ(WriteOut(folder, dictionary.get(), &result), "\n[S]\nk = " + std::string(3066, 'x') + "\n\n");
  EXPECT_EQ(result, 0);
  // EntryFits measures the unpadded, encoded form, the shortest the writer can fall back on.
  EXPECT_TRUE(IniDictionary::EntryFits("S:k", std::string(3066, 'x').c_str()));
  EXPECT_FALSE(IniDictionary::EntryFits("S:k", std::string(3067, 'x').c_str()));
  // Blanks triple in length when encoded: this one no longer fits one line, and is left out
  // while the other settings are written.
  IniDictionary::Set(dictionary.get(), "S:k", std::string(1100, ' ').c_str());
  IniDictionary::Set(dictionary.get(), "S:other", "kept");
  EXPECT_FALSE(IniDictionary::EntryFits("S:k", std::string(1100, ' ').c_str()));
  // Padding is decided line by line: the short key is padded as usual although its neighbour could
  // not be written at all.
  EXPECT_EQ(WriteOut(folder, dictionary.get(), &result), "\n[S]\nother                          = kept\n\n");
  // Leaving a value out is not a failure, so a caller that needs to know must pass a list, as the
  // Render call below does.
  EXPECT_EQ(result, 0);
  std::string text;
  std::vector<std::string> leftOut;
  EXPECT_TRUE(IniDictionary::Render(dictionary.get(), text, &leftOut));
  EXPECT_EQ(leftOut, std::vector<std::string>{"S:k"});
}

TEST(IniDictionary, TypedReadersAndSectionScans) {
  IniDictionaryPtr dictionary(IniDictionary::Create(0));
  IniDictionary* d = dictionary.get();
  // The second column is the expected answer, with "d" for text that is no boolean and must give
  // the caller's default.
  const char* booleans[][2] = {{"Yes", "1"}, {"true", "1"}, {"1", "1"}, {"No", "0"},
                               {"false", "0"}, {"0", "0"}, {"maybe", "d"}};
  for (const auto& b : booleans) {
    IniDictionary::Set(d, "s:b", b[0]);
    if (b[1][0] == 'd') {
      EXPECT_TRUE(IniDictionary::GetBoolean(d, "s:b", true)) << b[0];
      EXPECT_FALSE(IniDictionary::GetBoolean(d, "s:b", false)) << b[0];
    } else {
      // The default passed is the opposite of the expected answer, so a reader that fell back on
      // it would fail here.
      EXPECT_EQ(IniDictionary::GetBoolean(d, "s:b", b[1][0] == '0'), b[1][0] == '1') << b[0];
    }
  }
  IniDictionary::SetInt(d, "s:i", -17);
  IniDictionary::SetDouble(d, "s:f", 2.5);
  EXPECT_EQ(IniDictionary::GetInt(d, "s:i", 0), -17);
  EXPECT_DOUBLE_EQ(IniDictionary::GetDouble(d, "s:f", 0), 2.5);
  EXPECT_EQ(IniDictionary::GetInt(d, "s:missing", 9), 9);
  // The integer is stored as the text "-17", so its first character is the minus sign.
  EXPECT_EQ(IniDictionary::GetFirstChar(d, "s:i", 'x'), '-');

  IniDictionaryPtr sections(IniDictionary::Create(0));
  IniDictionary* s = sections.get();
  // Entries keep the order they are set in: A is 0, A:key 1, B 2 and B:key 3. The indexes below
  // are these, not section numbers.
  IniDictionary::Set(s, "A", nullptr);
  IniDictionary::Set(s, "A:key", "in A");
  IniDictionary::Set(s, "B", nullptr);
  IniDictionary::Set(s, "B:key", "in B");
  // -1 means "start from the beginning" and also "no more sections", so a scan feeds each result
  // back in until -1 returns. Anything below -1 is refused.
  EXPECT_EQ(IniDictionary::NextSectionIndex(s, -1), 0);
  EXPECT_EQ(IniDictionary::NextSectionIndex(s, 0), 2);
  EXPECT_EQ(IniDictionary::NextSectionIndex(s, 2), -1);
  EXPECT_EQ(IniDictionary::NextSectionIndex(s, -2), -1);
  const char* value = nullptr;
  // The key is given without its section and matched whatever its case. Both sections have the
  // same key with different values, so a search in the wrong one would show.
  ASSERT_EQ(IniDictionary::FindInSection(s, 2, "KEY", &value), 1);
  EXPECT_STREQ(value, "in B");
  EXPECT_EQ(IniDictionary::FindInSection(s, 0, "other", &value), 0);
  const char* name = nullptr;
  EXPECT_EQ(IniDictionary::EntryNameAt(s, 3, &name), 1);
  EXPECT_STREQ(name, "B:key");
  // Valid indexes end at count - 1, which is 3 here.
  EXPECT_EQ(IniDictionary::EntryNameAt(s, 4, &name), 0);
}

TEST(IniDictionary, DumpsListEveryEntry) {
  IniDictionaryPtr dictionary(IniDictionary::Create(0));
  IniDictionary::Set(dictionary.get(), "a/b", nullptr);
  IniDictionary::Set(dictionary.get(), "a/b:k", "v");
  char* buffer = nullptr;
  std::size_t size = 0;
  // The stream allocates the buffer itself and settles the pointer and size on a flush or close,
  // so it is closed before the text is read and the buffer is freed afterwards.
  FILE* stream = ::open_memstream(&buffer, &size);
  IniDictionary::DumpEntries(dictionary.get(), stream);
  IniDictionary::DumpAsTable(dictionary.get(), stream);
  std::fclose(stream);
  // The first two lines come from DumpEntries, which marks a missing value as UNDEF. DumpAsTable
  // turns both the slash and the colon into dots, so "a/b:k" becomes "ini.a.b.k".
  EXPECT_EQ(std::string(buffer, size), "[a/b]=UNDEF\n[a/b:k]=[v]\nini={}\nini.a.b={}\nini.a.b.k='v'\n");
  std::free(buffer);
}

TEST(IniDictionary, PythonConfigParserReadsWhatIsWritten) {
  TestFolder folder;
  IniDictionaryPtr dictionary(IniDictionary::Create(0));
  IniDictionary* d = dictionary.get();
  IniDictionary::Set(d, "Software\\Vantor\\MastrelClient\\Settings\\Client\\_TVKClient_Log_Days", nullptr);
  IniDictionary::Set(d, "Software\\Vantor\\MastrelClient\\Settings\\Client\\_TVKClient_Log_Days:value", "10");
  IniDictionary::Set(d, "Software\\Vantor\\MastrelClient\\Settings\\Client\\_TVKClient_Log_Days:effective date",
                     "Fri, 01 Mar 2024 10:00:00 +0100");
  IniDictionary::Set(d, "Plain", nullptr);
  // Slashes, colons, the question mark and the equals sign are written as they are, so the address
  // stays readable in the file.
  IniDictionary::Set(d, "Plain:url", "http://relay:52311/a?b=c");
  WriteOut(folder, d);
  // configparser keeps the encoded form of a value; Python's unquote gives the value back.
  EXPECT_EQ(ConfigParserListing(folder.At("/out.ini")),
            "Plain:url=http://relay:52311/a?b=c\n"
            "Software\\Vantor\\MastrelClient\\Settings\\Client\\_TVKClient_Log_Days:effective date="
            "Fri,%2001%20Mar%202024%2010:00:00%20+0100\n"
            "Software\\Vantor\\MastrelClient\\Settings\\Client\\_TVKClient_Log_Days:value=10\n");
}

TEST(IniDictionary, HandWrittenFileReadsAsConfigParserReadsIt) {
  const std::string path = std::string(TVK_TEST_DATA_DIR) + "/hand_written.ini";
  IniDictionaryPtr dictionary(IniDictionary::Load(path.c_str()));
  ASSERT_TRUE(dictionary);
  // Build the same listing from the dictionary; the dialects agree on every line but the
  // repeated key (configparser keeps both spellings) and the key without value.
  std::vector<std::string> lines;
  // names, values and hasValue run in parallel by index. Sections and keys without a value are
  // skipped, as they have no "name=value" line to compare.
  for (int i = 0; i < dictionary->count; ++i)
    if (!dictionary->IsSection(i) && dictionary->hasValue[i]) lines.push_back(dictionary->names[i] + "=" + dictionary->values[i]);
  // Entries stand in the order they were read, so they are sorted to match the order of the
  // listing.
  std::sort(lines.begin(), lines.end());
  std::string ours;
  for (const auto& line : lines) ours += line + "\n";
  std::string theirs = ConfigParserListing(path);
  // The repeated key appears once, with the first spelling and the last value, 43.
  EXPECT_EQ(ours,
            "General:Name=plain value\n"
            "General:Path=/opt/TVKClient/bin;not a comment\n"
            "General:Spaced=value with blanks around\n"
            "General:Url=http://relay.example:52311/cgi-bin?a=b\n"
            "Second Section:Accented=caf\xC3\xA9\n"
            "Second Section:Count=43\n");
  // Here "caf%C3%A9" stays encoded where the dictionary decodes it, and the key without value is
  // listed as empty.
  EXPECT_EQ(theirs,
            "General:Name=plain value\n"
            "General:Path=/opt/TVKClient/bin;not a comment\n"
            "General:Spaced=value with blanks around\n"
            "General:Url=http://relay.example:52311/cgi-bin?a=b\n"
            "Second Section:Accented=caf%C3%A9\n"
            "Second Section:Count=42\n"
            "Second Section:Empty=\n"
            "Second Section:count=43\n");
}
