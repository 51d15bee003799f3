// The walk that collects an action's downloads before it runs: the item syntax of the download
// commands, the "continue if" size and hash scan, the branches, the prefetch block and the
// tolerated unknown commands, over scripts parsed with the real command keywords.
#include "actions/script/mirror_download_parser.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "actions/downloads/download_item.h"
#include "actions/script/prefix_set.h"
#include "actions/script/tests/fixture_command_table.h"

using fixture_table::kFixtureTable;

namespace {

const std::string kSha1 = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
const std::string kSha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Conditions are true only when they read "true"; a substitution answers `answer` and keeps
// what it was given.
class TestParser : public MirrorDownloadActionParser {
 public:
  TestParser() : MirrorDownloadActionParser(kFixtureTable) {}
  bool EvaluateCondition(UText condition) override { return condition.View() == "true"; }
  void EvaluateRelevanceAsString(UText input, AutoUString<UTF8>& output) override {
    inputs.push_back(input.ToStdString());
    output = UText(answer);
  }
  std::vector<std::string> inputs;
  std::string answer;
};

std::string Describe(const DownloadList& list) {
  std::string out;
  for (std::uint32_t i = 0; i < list.Count(); ++i) {
    const DownloadItem& item = list.At(i);
    if (!out.empty()) out += "; ";
    out += "#" + std::to_string(item.ordinal) + " " + item.name.AsUText().ToStdString() + "|" +
           item.url.AsUText().ToStdString() + "|" + item.sizeText.AsUText().ToStdString() + "|" +
           item.hashAlgorithm.AsUText().ToStdString() + ":" + item.hashValue.AsUText().ToStdString() +
           (item.active ? "" : " inactive");
  }
  return out;
}

struct Outcome {
  std::string items;
  std::string error;  // "message L<line>"
  bool result = false;
  bool hasPrefetch = false;
  bool complete = false;
};

Outcome Collect(TestParser& parser, const std::string& script, bool assumeTrue, const TextMapHolder* tolerated) {
  Outcome o;
  DownloadList list;
  VersionComponents version{};
  try {
    o.result = MirrorDownloadActionParser::CollectDownloads(parser, UText(script), list, version, o.hasPrefetch, 7,
                                                            assumeTrue, tolerated, 0, false, UText("folder"));
  } catch (const ActionSyntaxError& e) {
    o.error = std::string(e.Message()) + " L" + std::to_string(e.LineNumber());
  }
  o.items = Describe(list);
  o.complete = list.complete;
  return o;
}

Outcome Collect(const std::string& script, bool assumeTrue = false) {
  TestParser parser;
  return Collect(parser, script, assumeTrue, nullptr);
}

struct WalkCase {
  const char* label;
  std::string script;
  std::string items;
  std::string error;
};

void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.label; }

class CollectionWalk : public testing::TestWithParam<WalkCase> {};

const std::string kNoHashAllowed = "Argument not allowed <hashalgorithm>=.";
const std::string kInvalidHash = "Hash argument is invalid.";
const std::string kConflict = "Download attributes of same-named files conflict.";
const std::string kPrefetchSyntax = "Prefetch command syntax error.";

const WalkCase kWalkCases[] = {
    {"DownloadCompletedByContinueIf",
     "download http://h/a.bin\ncontinue if {(size of it = 12) and (sha1 of it = " + kSha1 + ")}\n",
     "#1 |http://h/a.bin|12|sha1:" + kSha1, ""},
    {"DownloadAloneHasNoSizeOrHash", "download save http://h/a.bin\n", "#1 |http://h/a.bin||sha1:", ""},
    {"ContinueIfWithIsAndEquals", "download as x.bin http://h/a\ncontinue if {size is 5 and SHA1 equals " + kSha1 + "}",
     "#1 x.bin|http://h/a|5|sha1:" + kSha1, ""},
    {"TwoDownloadAsAppendedInOrder", "download as a http://h/1\ndownload as b http://h/2\n",
     "#1 a|http://h/1||sha1:; #2 b|http://h/2||sha1:", ""},
    {"ContinueIfParameterHashIsNotChecked", "download http://h/a\ncontinue if {sha1 of it = parameter \"x\"}\n",
     "#1 |http://h/a||sha1:parameter", ""},
    {"ContinueIfShortHashRefused", "download http://h/a\ncontinue if {sha1 of it = " + kSha1.substr(1) + "}\n", "",
     kInvalidHash + " L2"},
    {"InactiveBranchStillCollected",
     "if false\ndownload as a http://h/1\ncontinue if {sha1 of it = " + kSha1 + "}\nendif\n",
     "#1 a|http://h/1||sha1:" + kSha1 + " inactive", ""},
    {"SameNameDifferentHashesConflict",
     "download as a http://h/1\ncontinue if {sha1 of it = " + kSha1 + "}\ndownload as a http://h/2\ncontinue if {sha1 "
     "of it = " + std::string(40, 'b') + "}\n",
     "#1 a|http://h/1||sha1:" + kSha1, kConflict + " L4"},
    {"SameNameInOtherBranchAccepted",
     "download as a http://h/1\ncontinue if {sha1 of it = " + kSha1 + "}\nif false\ndownload as a http://h/2\ncontinue "
     "if {sha1 of it = " + std::string(40, 'b') + "}\nendif\n",
     "#1 a|http://h/1||sha1:" + kSha1 + "; #2 a|http://h/2||sha1:" + std::string(40, 'b') + " inactive", ""},
    {"SameContentDifferentSizesConflictAcrossBranches",
     "download as a http://h/1\ncontinue if {size = 1 and sha1 of it = " + kSha1 + "}\nif false\ndownload as b "
     "http://h/2\ncontinue if {size = 2 and sha1 of it = " + kSha1 + "}\nendif\n",
     "#1 a|http://h/1|1|sha1:" + kSha1, kConflict + " L6"},
    {"PrefetchCommand", "prefetch a.zip sha1:" + kSha1 + " size:10 http://h/a.zip\n",
     "#1 a.zip|http://h/a.zip|10|sha1:" + kSha1, ""},
    {"PrefetchCommandLaterSha256Wins",
     "prefetch a.zip sha1:" + kSha1 + " size:10 http://h/a.zip sha256:" + kSha256 + "\n",
     "#1 a.zip|http://h/a.zip|10|sha256:" + kSha256, ""},
    {"PrefetchCommandWithoutHash", "prefetch a.zip 10 http://h/a.zip\n", "", kPrefetchSyntax + " L1"},
    {"PrefetchBadName", "prefetch .a sha1:" + kSha1 + " 10 http://h/a\n", "",
     "Download name is invalid.  Name must only be composed of ASCII characters a-z, A-Z, 0-9, -, _, and non-leading "
     "periods. L1"},
    {"TwoItemsSeparatedBySemicolons",
     "begin prefetch block\nadd prefetch item name=a sha1=" + kSha1 + " size=1 url=http://h/a ;  name=b sha256=" +
         kSha256 + " size=2 url=http://h/b\nend prefetch block\n",
     "#1 a|http://h/a|1|sha1:" + kSha1 + "; #2 b|http://h/b|2|sha256:" + kSha256, ""},
    {"PreferredDigestWinsEitherOrder",
     "begin prefetch block\nadd prefetch item sha256=" + kSha256 + " sha1=" + kSha1 +
         " size=1 url=http://h/a\nadd prefetch item sha1=" + kSha1 + " sha256=" + kSha256 +
         " md4=00 size=1 url=http://h/b\nend prefetch block\n",
     "#1 |http://h/a|1|sha256:" + kSha256 + "; #2 |http://h/b|1|sha256:" + kSha256, ""},
    {"ItemWithoutDigest", "begin prefetch block\nadd prefetch item size=1 url=http://h/a\nend prefetch block\n", "",
     "Missing required argument <hashalgorithm>=. L2"},
    {"ItemWithoutSize", "begin prefetch block\nadd prefetch item sha1=" + kSha1 + " url=http://h/a\nend prefetch block\n",
     "", "Missing required argument size=. L2"},
    {"ItemSizeWithPrefixRefused",
     "begin prefetch block\nadd prefetch item sha1=" + kSha1 + " size=size:1 url=http://h/a\nend prefetch block\n", "",
     kPrefetchSyntax + " L2"},
    {"ItemDigestThatLeavesTheFolder",
     "begin prefetch block\nadd prefetch item sha1=../../../../etc/passwd size=1 url=http://h/a\nend prefetch block\n",
     "", kInvalidHash + " L2"},
    {"ItemWordWithoutEquals", "begin prefetch block\nadd prefetch item size=1 oops url=http://h/a\nend prefetch block\n",
     "", "Argument is not recognized. L2"},
    {"NoHashItemWithSpacesAroundEquals",
     "begin prefetch block\nadd nohash prefetch item name = n.txt size = 3 url = http://h/n\nend prefetch block\n",
     "#1 n.txt|http://h/n|3|:", ""},
    {"NoHashItemWithSha1", "begin prefetch block\nadd nohash prefetch item sha1=" + kSha1 + " url=http://h/n\nend prefetch block\n",
     "", kNoHashAllowed + " L2"},
    {"NoHashItemWithoutUrl", "begin prefetch block\nadd nohash prefetch item name=n\nend prefetch block\n", "",
     "Missing required argument url=. L2"},
    {"EndOfBlockEndsTheWalk",
     "begin prefetch block\nadd nohash prefetch item url=http://h/n\nend prefetch block\ndownload as x http://h/x\n",
     "#1 |http://h/n||:", ""},
};

TEST_P(CollectionWalk, CollectsItemsOrFails) {
  const WalkCase& c = GetParam();
  const Outcome o = Collect(c.script);
  EXPECT_EQ(o.items, c.items);
  EXPECT_EQ(o.error, c.error);
  if (c.error.empty()) {
    EXPECT_TRUE(o.complete);
    EXPECT_TRUE(o.hasPrefetch);
  }
}

INSTANTIATE_TEST_SUITE_P(Scripts, CollectionWalk, testing::ValuesIn(kWalkCases),
                         [](const testing::TestParamInfo<WalkCase>& info) { return std::string(info.param.label); });

TEST(CollectionWalk, AssumeTrueReadsPastTheBlockAndAnswersWhetherItemsExist) {
  const std::string script = "begin prefetch block\nend prefetch block\nbogus command\n";
  auto holder = TextMapHolder::Create();
  TestParser first;
  const Outcome assumed = Collect(first, script, true, holder.get());
  EXPECT_EQ(assumed.error, "Unknown action command. L3");
  TestParser second;
  const Outcome real = Collect(second, script, false, holder.get());
  EXPECT_EQ(real.error, "");
  EXPECT_TRUE(real.result);

  TestParser empty;
  EXPECT_FALSE(Collect(empty, "// nothing\n", true, nullptr).result);
  TestParser one;
  const Outcome found = Collect(one, "download http://h/a\n", true, nullptr);
  EXPECT_TRUE(found.result);
  EXPECT_TRUE(found.hasPrefetch);
}

TEST(CollectionWalk, UnknownCommandsFollowTheToleratedPrefixes) {
  const std::string script = "frobnicate now\ndownload http://h/a\n";
  TestParser noHolder;
  EXPECT_EQ(Collect(noHolder, script, false, nullptr).items, "#1 |http://h/a||sha1:");
  auto tolerant = TextMapHolder::Create();
  tolerant->Insert(UText("frob"));
  TestParser matching;
  EXPECT_EQ(Collect(matching, script, false, tolerant.get()).error, "");
  auto other = TextMapHolder::Create();
  other->Insert(UText("zap"));
  TestParser refusing;
  EXPECT_EQ(Collect(refusing, script, false, other.get()).error, "Unknown action command. L1");
  TestParser inBlock;
  EXPECT_EQ(Collect(inBlock, "begin prefetch block\nfrobnicate\ndownload http://h/a\n", false, nullptr).error,
            "Command invalid inside prefetch block. L2");
}

// With no prefix tolerated, a line that is no command ends the walk wherever it stands, in a
// branch not taken too; whitespace left after a body is no line, as it is when the commands run.
TEST(CollectionWalk, NoToleratedPrefixRefusesEveryUnknownLineButTrailingWhitespace) {
  const auto none = TextMapHolder::Create();
  const struct {
    const char* label;
    std::string script;
    std::string error;
  } cases[] = {
      {"FirstLine", "frobnicate\ndownload http://h/a\n", "Unknown action command. L1"},
      {"AfterADownload", "download http://h/a\nfrobnicate\n", "Unknown action command. L2"},
      {"InABranchNotTaken", "if false\nfrobnicate\nendif\n", "Unknown action command. L2"},
      {"WhitespaceAfterABody", "createfile until END\nbody\nEND\r\n\r\n  \t\n", ""},
      {"WhitespaceAfterAnOverride", "override wait\ncompletion=job\nwait /bin/true\r\n\r\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    for (const bool assumeTrue : {true, false}) {
      TestParser parser;
      EXPECT_EQ(Collect(parser, c.script, assumeTrue, none.get()).error, c.error) << assumeTrue;
    }
  }
}

// Each item keeps the line of the command that named it, counted as the parser counts lines
// (body lines included, blank lines not), so that the command on that line finds it when it runs.
TEST(CollectionWalk, EachItemKeepsTheLineOfTheCommandThatNamedIt) {
  const std::string script = "createfile until END\none\nEND\n\ndownload http://h/a\ncontinue if {sha1 of it = " + kSha1 +
                             "}\nif false\ndownload as b http://h/a\nendif\nprefetch c sha1:" + kSha1 +
                             " size:1 http://h/c\ndownload as d http://h/d\n";
  TestParser parser;
  DownloadList list;
  VersionComponents version{};
  bool hasPrefetch = false;
  MirrorDownloadActionParser::CollectDownloads(parser, UText(script), list, version, hasPrefetch, 7, false, nullptr, 0,
                                               false, UText("folder"));
  std::vector<std::string> lines;
  for (std::uint32_t i = 0; i < list.Count(); ++i)
    lines.push_back(list.At(i).FileName().AsUText().ToStdString() + "@" + std::to_string(list.At(i).line));
  EXPECT_EQ(lines, (std::vector<std::string>{"a@4", "b@7", "c@9", "d@10"}));
}

TEST(CollectionWalk, CollectPrefetchItemsEndsTheWalkOnlyInATakenBranch) {
  const Outcome untaken = Collect(
      "begin prefetch block\nif false\ncollect prefetch items\nendif\nadd nohash prefetch item url=http://h/b\nend "
      "prefetch block\n");
  EXPECT_EQ(untaken.items, "#1 |http://h/b||:");
  EXPECT_TRUE(untaken.complete);
  const Outcome taken =
      Collect("begin prefetch block\ncollect prefetch items\nadd nohash prefetch item url=http://h/b\nend prefetch block\n");
  EXPECT_EQ(taken.items, "");
  EXPECT_TRUE(taken.result);
  EXPECT_FALSE(taken.complete);
}

TEST(CollectionWalk, SubstitutedItemsAreUnnumberedAndSeeDecodedText) {
  struct Case {
    std::string argument;
    std::string seen;
  } cases[] = {
      {"{%41 of x}", "{A of x}"},
      {"{%25 of x}", "{%25 of x}"},
      {"{%FF of x}", "{%FF of x}"},
  };
  for (const Case& c : cases) {
    TestParser parser;
    parser.answer = "sha1=" + kSha1 + " size=4 url=http://h/s";
    const Outcome o = Collect(parser, "begin prefetch block\nadd prefetch item " + c.argument + "\nend prefetch block\n",
                              false, nullptr);
    EXPECT_EQ(o.error, "") << c.argument;
    ASSERT_EQ(parser.inputs.size(), 1u) << c.argument;
    EXPECT_EQ(parser.inputs[0], c.seen);
    EXPECT_EQ(o.items, "#0 |http://h/s|4|sha1:" + kSha1) << c.argument;
    EXPECT_TRUE(o.hasPrefetch);
  }
}

TEST(DownloadValidation, NamesSizesAndHashes) {
  struct Case {
    const char* label;
    void (*check)(UText);
    std::string text;
    bool passes;
  } cases[] = {
      {"name", [](UText t) { ValidateDownloadName(1, t); }, "a.b-c_d", true},
      {"name", [](UText t) { ValidateDownloadName(1, t); }, "", true},
      {"name", [](UText t) { ValidateDownloadName(1, t); }, ".hidden", false},
      {"name", [](UText t) { ValidateDownloadName(1, t); }, "a b", false},
      {"name", [](UText t) { ValidateDownloadName(1, t); }, "a/b", false},
      {"size", [](UText t) { ValidateSizeArgument(1, t); }, "size:12", true},
      {"size", [](UText t) { ValidateSizeArgument(1, t); }, "size:null", true},
      {"size", [](UText t) { ValidateSizeArgument(1, t); }, "18446744073709551615", true},
      {"size", [](UText t) { ValidateSizeArgument(1, t); }, "18446744073709551616", false},
      {"size", [](UText t) { ValidateSizeArgument(1, t); }, "SIZE:12", false},
      {"size", [](UText t) { ValidateSizeArgument(1, t); }, "12k", false},
      {"hash", [](UText t) { ValidateHashArgument(t, 1); }, "SHA1:" + kSha1, true},
      {"hash", [](UText t) { ValidateHashArgument(t, 1); }, "sha1:" + kSha1.substr(1), false},
      {"hash", [](UText t) { ValidateHashArgument(t, 1); }, "sha1:" + kSha1.substr(1) + "g", false},
      {"hash", [](UText t) { ValidateHashArgument(t, 1); }, "sha256:" + kSha256, true},
      {"hash", [](UText t) { ValidateHashArgument(t, 1); }, "sha256:" + kSha1, false},
      {"hash", [](UText t) { ValidateHashArgument(t, 1); }, "md5:xyz", true},
  };
  for (const Case& c : cases) {
    bool passed = true;
    try {
      c.check(UText(c.text));
    } catch (const ActionSyntaxError&) {
      passed = false;
    }
    EXPECT_EQ(passed, c.passes) << c.label << " " << c.text;
  }
}

TEST(DownloadValidation, KeyValuePairs) {
  struct Case {
    std::string text;
    std::string pairs;
  } cases[] = {
      {"  a=1\tb = 2 c", "a=1 b=2 c"},
      {"k =", "k="},
      {"", ""},
  };
  for (const Case& c : cases) {
    UText cursor(c.text);
    UText key, value;
    bool hasEquals = false;
    std::string out;
    while (NextKeyValuePair(cursor, key, value, hasEquals)) {
      if (!out.empty()) out += " ";
      out += key.ToStdString() + (hasEquals ? "=" + value.ToStdString() : "");
    }
    EXPECT_EQ(out, c.pairs) << c.text;
  }
  EXPECT_TRUE(StartsWithIgnoringCase(UText("SHA1:x"), UText("sha1:")));
  EXPECT_TRUE(StartsWithIgnoringCase(UText(""), UText("")));
  EXPECT_FALSE(StartsWithIgnoringCase(UText("sha"), UText("sha1:")));
}

}  // namespace
