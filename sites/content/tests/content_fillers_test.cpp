#include <gtest/gtest.h>

#include "data/streams/line_maker.h"
#include "sites/content/content_fillers.h"
#include "sites/content/tests/content_test_support.h"
#include "testsupport/peer.h"
#include "xml/mime/media_type.h"

namespace {

using namespace ContentTests;

std::string Item(const std::string& code) { return MimeItem(code); }

class ContentFillerTest : public ContentTest {
 protected:
  // The item written after a few bytes of an earlier item, so positions are file offsets.
  void Fill(const std::string& python) {
    item = Item(python);
    ASSERT_FALSE(item.empty());
    MessageFile& file = AddFile("fill" + std::to_string(++files_) + ".fxf", std::string(kLead, 'x') + item);
    filler = std::make_unique<ActionContentFiller>(set, file, kLead, kLead + item.size());
  }
  // The file offset of the first line after `marker`'s header block.
  std::uint64_t BodyOf(const std::string& marker) const {
    return kLead + item.find("\r\n\r\n", item.find(marker)) + 4;
  }

  static constexpr std::size_t kLead = 37;
  std::string item;
  AnalysisSet set;
  std::unique_ptr<ActionContentFiller> filler;
  int files_ = 0;
};

std::vector<std::int32_t> CodesOf(const AnalysisSet& set) {
  std::vector<std::int32_t> codes;
  for (const AnalysisPart& part : set.parts) codes.push_back(part.code);
  return codes;
}

}  // namespace

TEST_F(ContentFillerTest, APlainAnalysisIsItsOwnMainPart) {
  Fill("out(part('application/x-vantor-zozureva-analysis', 'Q1: names of files\\r\\n', Subject='Disk check'))");
  EXPECT_EQ(set.kind, ContentCodes::kAnalysis);
  EXPECT_FALSE(set.kindPending);
  EXPECT_EQ(set.bodyPosition, BodyOf("Subject: Disk check"));
  EXPECT_GE(set.endPosition, set.bodyPosition + std::string("Q1: names of files").size());
  EXPECT_LE(set.endPosition, kLead + item.size());
  EXPECT_EQ(set.title, "Disk check");
  EXPECT_EQ(set.subject, "Disk check");
  EXPECT_TRUE(set.parts.empty());
}

TEST_F(ContentFillerTest, MixedContentTakesItsFirstPartAsMain) {
  Fill(R"(m = MIMEMultipart('mixed', boundary='mix')
m['Subject'] = 'Patch'
m.attach(part('text/plain', 'Read me\r\n', Subject='Notes'))
m.attach(part('application/x-tarnel-windows-shell', 'run\r\n', Content_ID='shell'))
m.attach(part('application/x-tarnel-windows-script', 'script\r\n'))
out(m))");
  EXPECT_EQ(set.kind, MediaType::kMultipartMixed);
  EXPECT_TRUE(set.mainPartTaken);
  EXPECT_EQ(set.title, "Notes");
  EXPECT_EQ(set.subject, "Patch");
  EXPECT_EQ(set.bodyPosition, BodyOf("Subject: Notes"));
  // Every part after the first is appended, the container last as it ends last.
  EXPECT_EQ(CodesOf(set), (std::vector<std::int32_t>{0x4021, 0x4024, MediaType::kMultipartMixed}));
  EXPECT_EQ(set.parts[0].contentId, "shell");
  EXPECT_EQ(set.parts[0].body, BodyOf("Content-ID: shell"));
  EXPECT_EQ(set.parts[0].depth, 2);
  EXPECT_TRUE(set.parts[0].ended);
}

TEST_F(ContentFillerTest, RelatedContentKeepsItsActionPartsBesideTheText) {
  Fill(R"(out(related(part('text/plain', 'Read me\r\n', Subject='Main', Content_ID='  a1\t'),
                part('application/x-vantor-zozureva-action', 'do it\r\n', Content_ID='\t act '),
                part('application/x-tarnel-windows-findfile', 'find\r\n'))))");
  EXPECT_EQ(set.kind, MediaType::kMultipartRelated);
  EXPECT_EQ(set.title, "Main");
  EXPECT_EQ(set.bodyPosition, BodyOf("Subject: Main"));
  EXPECT_EQ(CodesOf(set), (std::vector<std::int32_t>{ContentCodes::kAction, ContentCodes::kFirstWindowsPart}));
  EXPECT_EQ(set.parts[0].contentId, "act");
  EXPECT_TRUE(set.parts[1].contentId.empty());
}

TEST_F(ContentFillerTest, ItemsOfOtherKindsStopTheFillerOrFail) {
  Fill("out(related(part('text/plain', 'x\\r\\n'), type='application/x-vantor-zozureva-analysis'))");
  EXPECT_TRUE(filler->foundNewStyleAnalysis);
  EXPECT_FALSE(filler->foundAnalysisTemplate);
  EXPECT_TRUE(set.kindPending);
  EXPECT_TRUE(set.parts.empty());

  AnalysisSet templateSet;
  const std::string templateItem = Item("out(part('application/x-vantor-analysis-template', 'x\\r\\n'))");
  MessageFile& templateFile = AddFile("template.fxf", templateItem);
  ActionContentFiller templateFiller(templateSet, templateFile, 0, templateItem.size());
  EXPECT_TRUE(templateFiller.foundAnalysisTemplate);

  const struct {
    const char* name;
    const char* python;
  } refused[] = {
      {"a property inside related content",
       "out(related(part('text/plain', 'x\\r\\n'), part('application/x-vantor-zozureva-property', 'p\\r\\n')))"},
      {"an item of an unknown kind", "out(part('application/octet-stream', 'x\\r\\n'))"},
  };
  for (const auto& c : refused) {
    const std::string bytes = Item(c.python);
    MessageFile& file = AddFile(std::string("refused") + std::to_string(++files_) + ".fxf", bytes);
    AnalysisSet refusedSet;
    EXPECT_THROW(ActionContentFiller(refusedSet, file, 0, bytes.size()), MessageFormatError) << c.name;
  }
}

TEST_F(ContentFillerTest, AnUnreadableFileFailsAsItsContentFile) {
  MessageFile& file = AddFile("gone.fxf", "x");
  std::remove(file.location.NativePath().c_str());
  AnalysisSet gone;
  EXPECT_THROW(ActionContentFiller(gone, file, 0, 100), MessageFileError);
}

TEST(LeafContentFiller, FindsTheFirstCountedPartOfRelatedContent) {
  const struct {
    const char* name;
    const char* parts;
    bool action;
    bool analysisTemplate;
  } cases[] = {
      {"an action part", "part('application/x-vantor-zozureva-action', 'a\\r\\n')", true, false},
      {"a template part", "part('application/x-vantor-analysis-template', 't\\r\\n')", false, true},
      {"text before the action", "part('text/plain', 'x\\r\\n'), part('application/x-vantor-zozureva-action', 'a\\r\\n')",
       true, false},
      {"an action after a finished windows part",
       "part('application/x-tarnel-windows-findfile', 'f\\r\\n'), part('application/x-vantor-zozureva-action', 'a\\r\\n')",
       false, false},
  };
  for (const auto& c : cases) {
    const std::string message = Item(std::string("out(related(") + c.parts + "))");
    const std::size_t body = message.find("\r\n\r\n") + 4;
    LeafContentFiller filler(MediaType::kMultipartRelated, UText("rel"));
    LineMaker lines(filler.BodyReceiver(body));
    lines.Begin(body);
    lines.Receive(UText(message.data() + body, message.size() - body));
    lines.End();
    EXPECT_EQ(filler.kind, MediaType::kMultipartRelated) << c.name;
    EXPECT_EQ(filler.hasActionPart, c.action) << c.name;
    EXPECT_EQ(filler.hasAnalysisTemplatePart, c.analysisTemplate) << c.name;
  }
  // A message of another kind is not looked into.
  LeafContentFiller other(0x4021, UText());
  other.BodyReceiver(0);
  EXPECT_EQ(other.kind, ContentCodes::kNoContentType);
}
