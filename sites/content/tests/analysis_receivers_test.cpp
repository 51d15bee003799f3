#include <gtest/gtest.h>

#include "data/streams/line_maker.h"
#include "data/streams/message_maker.h"
#include "sites/content/analysis_receivers.h"
#include "sites/content/report_property_list.h"
#include "sites/content/tests/content_test_support.h"
#include "testsupport/peer.h"

namespace {

using namespace ContentTests;
using Entry = ReportPropertyList::PropertyEntry;

// An analysis item: a text part and an analysis-template part whose text is a digest of
// property parts, each written with python3's email package. Prints the item, then after a
// NUL line each property's id header and body offsets as "id start end" lines.
const char kAnalysisScript[] = R"(import sys, email.policy
from email.mime.multipart import MIMEMultipart
from email.mime.base import MIMEBase
P = email.policy.SMTP
props = [
    {'X-Property-Id': '11', 'X-Relevance-Evaluation-Period': '01:00:00', 'body': 'names of files'},
    {'X-Property-Id': '12', 'X-Relevance-Evaluation-Period': 'soon', 'X-Keep-Statistics': 'TRUE', 'body': 'free space'},
    {'X-Property-Id': 'twelve', 'body': 'not read'},
    {'body': 'no id at all'},
    {'X-Property-Id': ' 13 ', 'X-Keep-Statistics': 'false', 'body': 'version of client'},
]
digest = MIMEMultipart('digest', boundary='props')
for p in props:
    m = MIMEBase('application', 'x-vantor-zozureva-property')
    for k, v in p.items():
        if k != 'body': m[k] = v
    m.set_payload(p['body'] + '\r\n')
    digest.attach(m)
template = MIMEBase('application', 'x-vantor-analysis-template')
template.set_payload(digest.as_string(policy=P))
item = MIMEMultipart('related', boundary='item')
item['Subject'] = 'Inventory'
text = MIMEBase('text', 'plain')
text.set_payload('An analysis\r\n')
item.attach(text)
item.attach(template)
data = item.as_bytes(policy=P)
sys.stdout.buffer.write(data)
)";

class AnalysisReceiverTest : public ContentTest {
 protected:
  static constexpr std::uint32_t kLead = 53;

  // The item after kLead other bytes of the content file; answers the item.
  AdviceItem& AddAnalysis() {
    text = TestPeer::RunWithInputFile("python3 \"$IN\"", kAnalysisScript);
    EXPECT_FALSE(text.empty());
    file = &AddFile("analysis.fxf", std::string(kLead, '-') + text);
    const std::uint32_t stamp[4] = {0, 1, 1, 1};
    item = std::make_unique<AdviceItem>(*file, 0, kLead, kLead + static_cast<std::uint32_t>(text.size()), 0, 77, stamp);
    return *item;
  }
  void Read(bool listMode) {
    AnalysisTemplateReceiver templates(list, *item, listMode);
    AnalysisTemplateTarnelReceiver reader(*item, templates);
    reader.ReadItem();
  }
  const Entry* Find(std::uint64_t propertyId) const {
    for (const Entry& entry : list.Entries())
      if (entry.propertyId == propertyId) return &entry;
    return nullptr;
  }
  std::string FileText(const Entry& entry) const {
    return std::string(kLead, '-').append(text).substr(entry.rangeStart, entry.rangeEnd - entry.rangeStart);
  }

  std::string text;
  MessageFile* file = nullptr;
  std::unique_ptr<AdviceItem> item;
  ReportPropertyList list;
};

// Pushes one message through a part maker into `receiver`.
void Push(MessagePartReceiver& receiver, const std::string& message) {
  MessagePartMaker parts(receiver);
  MessageMaker maker(parts);
  LineMaker lines(maker);
  lines.Begin(0);
  lines.Receive(UText(message));
  lines.End();
}

}  // namespace

TEST_F(AnalysisReceiverTest, PropertiesOfAnAnalysisTemplateAreRegistered) {
  AddAnalysis();
  list.Clear();
  list.mode = 0;
  Read(true);
  const std::string key = "http%3a%2f%2fsites.example%2flab";
  ASSERT_EQ(list.SiteKeys(), std::vector<std::string>{key});
  const struct {
    std::uint64_t id;
    const char* body;
    std::int64_t period;
    bool keepStatistics;
  } expected[] = {
      {11, "names of files", 3600ll * 1000000, false},
      {12, "free space", 0, true},
      {13, "version of client", 0, false},
  };
  ASSERT_EQ(list.Entries().size(), 3u);
  for (const auto& e : expected) {
    const Entry* entry = Find(e.id);
    ASSERT_NE(entry, nullptr) << e.id;
    EXPECT_EQ(entry->analysisId, 77u) << e.id;
    EXPECT_EQ(entry->resultId, 0u) << e.id;
    EXPECT_EQ(entry->period, e.period) << e.id;
    EXPECT_EQ(entry->keepStatistics, e.keepStatistics) << e.id;
    EXPECT_EQ(entry->fileStamp, static_cast<std::uint64_t>(file->date)) << e.id;
    EXPECT_TRUE(entry->seen && entry->wanted) << e.id;
    // The range is the property's text in the content file.
    EXPECT_EQ(FileText(*entry).substr(0, std::strlen(e.body)), e.body) << e.id;
    EXPECT_LE(FileText(*entry).size(), std::strlen(e.body) + 4) << e.id;
  }
}

TEST_F(AnalysisReceiverTest, ListModeDecidesWhetherPropertiesAreAddedOrOnlyRefreshed) {
  AddAnalysis();
  list.Clear();
  Read(true);  // mode 1 adds nothing
  EXPECT_TRUE(list.Entries().empty());
  // A known analysis is refreshed in mode 1; its new property is not added.
  const std::string key = "http%3a%2f%2fsites.example%2flab";
  list.AddEntry(900, UText(key), 77, 11, false, 0);
  list.Entries()[0].fileStamp = 5;
  list.Entries()[0].lastTime = 1234;
  Read(false);
  ASSERT_EQ(list.Entries().size(), 1u);
  EXPECT_EQ(list.Entries()[0].period, 3600ll * 1000000);
  EXPECT_EQ(list.Entries()[0].lastTime, 0);  // another file stamp: due again
  EXPECT_EQ(list.Entries()[0].fileStamp, static_cast<std::uint64_t>(file->date));
  // In mode 0 the analysis's other properties join it.
  list.mode = 0;
  Read(false);
  EXPECT_EQ(list.Entries().size(), 3u);
  EXPECT_NE(Find(13), nullptr);
}

TEST_F(AnalysisReceiverTest, AnUnreadableAnalysisContributesNothing) {
  AddAnalysis();
  std::remove(file->location.NativePath().c_str());
  list.Clear();
  list.mode = 0;
  EXPECT_NO_THROW(Read(true));
  EXPECT_TRUE(list.Entries().empty());
}

TEST(AnalysisReceiver, PropertyReferencesAreRegisteredOnce) {
  const std::string good =
      "tarnel-context: 41\r\nx-property-id: 7\r\nsite-context: lab two\r\nx-keep-statistics: TRUE\r\n";
  const struct {
    const char* name;
    std::string headers;
    bool registered;
  } cases[] = {
      {"a full reference", good + "x-result-id: 5001\r\n", true},
      {"result id 0", good + "x-result-id: 0\r\n", false},
      {"a result id with letters", good + "x-result-id: 50a\r\n", false},
      {"no analysis id", "x-property-id: 7\r\nsite-context: lab\r\nx-result-id: 5001\r\n", false},
      {"an empty site context", "tarnel-context: 41\r\nx-property-id: 7\r\nsite-context:\r\nx-result-id: 5001\r\n", false},
  };
  for (const auto& c : cases) {
    ReportPropertyList list;
    list.Clear();
    AnalysisReceiver receiver(list);
    Push(receiver, "Content-Type: application/x-vantor-zozureva-property-reference\r\n" + c.headers + "\r\nbody\r\n");
    ASSERT_EQ(list.Entries().size(), c.registered ? 1u : 0u) << c.name;
    if (!c.registered) continue;
    const Entry& entry = list.Entries()[0];
    EXPECT_EQ(entry.resultId, 5001u);
    EXPECT_EQ(entry.analysisId, 41u);
    EXPECT_EQ(entry.propertyId, 7u);
    EXPECT_TRUE(entry.keepStatistics);
    EXPECT_EQ(list.SiteKeys()[entry.siteIndex], "lab%20two");
    EXPECT_EQ(receiver.SiteContext().ToStdString(), "lab two");
    EXPECT_EQ(receiver.AnalysisId(), 41u);
    // Met again, the entry is only marked.
    list.ClearMarks();
    Push(receiver, "Content-Type: application/x-vantor-zozureva-property-reference\r\n" + c.headers + "\r\nbody\r\n");
    EXPECT_EQ(list.Entries().size(), 1u);
    EXPECT_TRUE(list.Entries()[0].wanted);
  }
  // Another content type registers nothing.
  ReportPropertyList list;
  AnalysisReceiver receiver(list);
  Push(receiver, "Content-Type: text/plain\r\n" + good + "x-result-id: 5001\r\n\r\nbody\r\n");
  EXPECT_TRUE(list.Entries().empty());
}

TEST(ReportPropertyList, EntriesAreDueOncePerPeriodSlot) {
  constexpr std::int64_t kSecond = 1000000;
  constexpr std::int64_t kHour = 3600 * kSecond;
  const struct {
    std::int64_t period;
    std::int64_t last;
    std::int64_t now;
    std::int64_t base;
    bool due;
  } cases[] = {
      {0, 5 * kSecond, 5 * kSecond, 0, true},
      {kHour, 59 * 60 * kSecond + 59 * kSecond, kHour, 0, true},
      {kHour, kHour, kHour + 59 * 60 * kSecond, 0, false},
      {kHour, kHour, 2 * kHour, 0, true},
      // The slots count from the base.
      {kHour, 30 * 60 * kSecond, 89 * 60 * kSecond, 30 * 60 * kSecond, false},
      {kHour, 30 * 60 * kSecond, 90 * 60 * kSecond, 30 * 60 * kSecond, true},
  };
  for (const auto& c : cases) {
    Entry entry;
    entry.period = c.period;
    entry.lastTime = c.last;
    EXPECT_EQ(entry.IsDue(c.now, c.base), c.due) << c.period << " " << c.last << " " << c.now;
    EXPECT_EQ(entry.HasPeriod(), c.period != 0);
  }
  Entry entry;
  entry.period = kHour;
  entry.AlignToPeriod(kHour + 1234 * kSecond, 10 * kSecond);
  EXPECT_EQ(entry.lastTime, kHour + 10 * kSecond);
  entry.period = 0;
  entry.AlignToPeriod(777, 10);
  EXPECT_EQ(entry.lastTime, 777);
}

// A property reference names its site by name, the analysis template by URL: the template's
// property still finds the reference's entry through the site's name.
TEST(ReportPropertyList, ATemplatePropertyFindsTheReferenceNamingItsSite) {
  ReportPropertyList list;
  list.Clear();
  list.AddEntry(1001, UText("ActionSite"), 300, 1, false, 0);
  list.AddEntry(1002, UText("OtherSite"), 300, 2, false, 0);
  const UText url("http%3a%2f%2frelay%3a52311%2fcgi-bin%2fgather.exe%2fvuzazuvede");
  list.AddProperty(false, url, 300, 1, false, 0, {10, 20}, 5, UText("ActionSite"));
  list.AddProperty(false, url, 300, 2, false, 0, {30, 40}, 5, UText("ActionSite"));
  list.AddProperty(false, url, 300, 1, false, 0, {50, 60}, 5);
  ASSERT_EQ(list.Entries().size(), 2u);
  EXPECT_TRUE(list.Entries()[0].seen);
  EXPECT_EQ(list.Entries()[0].rangeStart, 10u);
  // Another site's reference stays unseen.
  EXPECT_FALSE(list.Entries()[1].seen);
}

TEST(ReportPropertyList, DueEntriesAndAChangedFileStamp) {
  constexpr std::int64_t kHour = 3600ll * 1000000;
  ReportPropertyList list;
  list.Clear();
  list.mode = 0;
  list.AddProperty(true, UText("site"), 1, 2, false, kHour, {10, 20}, 99);
  EXPECT_TRUE(list.AnyEntryDue(kHour, 0));  // never evaluated
  list.UpdateEntry(2, kHour, 99, 8);
  EXPECT_EQ(list.Entries()[0].lastTime, kHour);
  EXPECT_EQ(list.Data(2), 8u);
  EXPECT_FALSE(list.AnyEntryDue(kHour + 10, 0));
  EXPECT_TRUE(list.AnyEntryDue(2 * kHour, 0));
  // The content file changed: the entry is due again within its slot.
  list.AddProperty(false, UText("site"), 1, 2, false, kHour, {10, 20}, 100);
  EXPECT_TRUE(list.Entries()[0].HasNoLastTime());
  EXPECT_TRUE(list.AnyEntryDue(kHour + 10, 0));
  // An unknown site key in refresh mode adds nothing.
  list.AddProperty(false, UText("other"), 1, 3, false, 0, {0, 0}, 1);
  EXPECT_EQ(list.Entries().size(), 1u);
  // Keys by mode.
  list.SetDone(2);
  EXPECT_TRUE(list.IsDone(2));
  list.mode = 1;
  EXPECT_EQ(list.Data(2), 0u);
  list.SetAllData(3);
  EXPECT_EQ(list.Entries()[0].data, 3u);
  list.AddEntry(4, UText("site"), 1, 9, true, 0);
  EXPECT_EQ(list.Data(4), 0u);
  list.SetData(4, 6);
  EXPECT_EQ(list.Data(4), 6u);
  EXPECT_TRUE(list.KeepStatistics(4));
  EXPECT_TRUE(Entry::Less(list.Entries()[0], list.Entries()[1]));
}

namespace {
Site* installedSite = nullptr;
Site* InstalledSite() { return installedSite; }
}  // namespace

TEST_F(AnalysisReceiverTest, ContextSiteAndResultFolders) {
  ReportPropertyList list;
  list.Clear();
  EXPECT_THROW(list.ContextSite(), NoSuchSite);
  ReportPropertyList::InstallContextSite(&InstalledSite);
  EXPECT_THROW(list.ContextSite(), NoSuchSite);
  installedSite = site;
  EXPECT_EQ(&list.ContextSite(), site);
  EXPECT_EQ(list.SiteResultsFolderLocation().Name().text, "__results");
  ReportPropertyList::InstallContextSite(nullptr);
  installedSite = nullptr;

  list.mode = 0;
  list.siteName = "absent";
  EXPECT_THROW(list.ContextSite(), NoSuchSite);
  EXPECT_THROW(list.SiteResultsFolderLocation(), NoSuchSite);
  list.siteName = "lab";
  list.number = 42;
  EXPECT_EQ(&list.ContextSite(), site);
  EXPECT_EQ(list.SiteResultsFolderLocation().NativePath(), SiteFolder() + "/__results_42");
  EXPECT_EQ(list.SiteResultsTempFolderLocation().NativePath(), SiteFolder() + "/__resultmp_42");
  EXPECT_EQ(list.SitePropertyListFolderLocation().NativePath(), SiteFolder() + "/__PropertyList_42");
}
