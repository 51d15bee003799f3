#include "sites/content/message_file.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <functional>

#include "sites/content/tests/content_test_support.h"

namespace {

using namespace ContentTests;

class MessageFileTest : public ContentTest {};

void SetModificationTime(const std::string& path, time_t seconds) {
  const struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimes(path.c_str(), times), 0);
}

}  // namespace

TEST_F(MessageFileTest, ChangesAreSizeOrTimeAndAMissingFileFails) {
  MessageFile& file = AddFile("content.fxf", "12345");
  const std::string path = file.location.NativePath();
  SetModificationTime(path, 1700000000);
  file.FileInSync(file.StampOnDisk());
  EXPECT_FALSE(file.FileChanged());
  EXPECT_EQ(file.date, 1700000000ll * 1000000);
  EXPECT_EQ(file.size, 5u);

  SetModificationTime(path, 1700000001);
  EXPECT_TRUE(file.FileChanged()) << "same size, other time";
  file.FileInSync(file.StampOnDisk());
  CoreTests::WriteFile(path, "54321");
  SetModificationTime(path, 1700000001);
  EXPECT_FALSE(file.FileChanged()) << "same size and time";
  CoreTests::WriteFile(path, "123456");
  SetModificationTime(path, 1700000001);
  EXPECT_TRUE(file.FileChanged());

  std::remove(path.c_str());
  EXPECT_THROW(file.FileChanged(), MessageFileError);
  EXPECT_THROW(file.StampOnDisk(), MessageFileError);
  const std::string log = CoreTests::ReadFile(CoreTests::TodaysLogPath());
  EXPECT_NE(log.find("MFE: Can't find file in FileChanged"), std::string::npos);
}

// Items are read where the list holds them only from the file they were listed from: not from
// a damaged one, nor once another writer changed it; one that is gone is left to the reading.
TEST_F(MessageFileTest, ItsItemsAreReadableOnlyFromTheFileTheyWereListedFrom) {
  MessageFile& file = AddFile("content.fxf", "12345");
  const std::string path = file.location.NativePath();
  SetModificationTime(path, 1700000000);
  file.FileInSync(file.StampOnDisk());
  EXPECT_TRUE(file.ItemsReadable());
  file.damaged = true;
  EXPECT_FALSE(file.ItemsReadable());
  file.damaged = false;
  CoreTests::WriteFile(path, "54321");
  SetModificationTime(path, 1700000002);
  EXPECT_FALSE(file.ItemsReadable()) << "rewritten in place";
  const ContentFileStamp rewritten = file.StampOnDisk();
  file.FileInSync(ContentFileStamp{5, 1700000000ll * 1000000});
  EXPECT_FALSE(file.ItemsReadable()) << "synced to the reading's start, not to what came after";
  file.FileInSync(rewritten);
  EXPECT_TRUE(file.ItemsReadable());
  // Gone from its name: the background pass marks it damaged and its gather fetches it again.
  std::remove(path.c_str());
  EXPECT_FALSE(file.ItemsReadable());
}

TEST_F(MessageFileTest, DelayFactorsAreChosenOnceInTheirFixedOrder) {
  MessageFiles::RestartDelayFactors();
  MessageFile& quick = AddFile("quick.fxf");
  quick.RecordEvaluation(999999, 2, 3);
  EXPECT_EQ(quick.delayFactor, 0);
  EXPECT_EQ(quick.evaluationDelay, 0);
  quick.RecordEvaluation(2000000, 4, 5);
  EXPECT_EQ(quick.delayFactor, 0) << "a factor is only chosen while none is";
  EXPECT_EQ(quick.evaluationDelay, 0);
  EXPECT_EQ(quick.lastEvaluationCost, 2000000);
  EXPECT_EQ(quick.evaluationTime3, 5);

  MessageFile& first = AddFile("first.fxf");
  MessageFile& second = AddFile("second.fxf");
  first.RecordEvaluation(1000000, 0, 0);
  second.RecordEvaluation(10000000, 0, 0);
  EXPECT_GE(first.delayFactor, 0);
  EXPECT_LE(first.delayFactor, 4);
  EXPECT_GE(second.delayFactor, 320);
  EXPECT_LE(second.delayFactor, 324);
  EXPECT_EQ(second.evaluationDelay, 10000000ll * second.delayFactor / 1000);
  second.ClearEvaluation();
  EXPECT_EQ(second.evaluationDelay, 0);
  EXPECT_GE(second.delayFactor, 320) << "the factor stays";
}

TEST_F(MessageFileTest, ProblematicFilesAreCountedPerSiteAndForEvaluatedSites) {
  MessageFile& a = AddFile("a.fxf");
  MessageFile& b = AddFile("b.fxf");
  const std::uint32_t before = MessageFiles::ProblematicCount();
  a.SetProblematic(true);
  a.problematicVisits = 3;
  a.SetProblematic(true);
  EXPECT_EQ(a.problematicVisits, 3u) << "nothing happens without a change";
  b.SetProblematic(true);
  EXPECT_EQ(MessageFiles::ProblematicCount(*site), 2u);
  EXPECT_EQ(MessageFiles::ProblematicCount(), before + 2);
  a.RemoveFromSite();
  EXPECT_EQ(MessageFiles::ProblematicCount(*site), 1u);
  EXPECT_EQ(MessageFiles::ProblematicCount(), before + 1);
  b.SetProblematic(false);
  EXPECT_EQ(MessageFiles::ProblematicCount(*site), 0u);
  EXPECT_EQ(MessageFiles::ProblematicCount(), before);
}

// The process-wide count is the sum over the marked sites in every order of marking, marking
// and removing: a file marked while its site is not evaluated counts once its site is, and no
// clearing takes the count below what the marked sites hold.
TEST_F(MessageFileTest, TheProblematicTotalIsThatOfTheMarkedSitesWhateverTheOrder) {
  Site* other = NewSite(SiteDescriptor(), UText("http://sites.example/other"), UText("other"), UText());
  ASSERT_NE(other, nullptr);
  auto add = [](Site* owner, const char* name) -> MessageFile& {
    CoreTests::WriteFile(owner->SiteFolder().NativePath() + "/" + name, "content");
    return static_cast<MessageFile&>(*owner->AddItemForFile(UText(name)));
  };
  MessageFile& l1 = AddFile("l1.fxf");
  MessageFile& o1 = add(other, "o1.fxf");
  MessageFile& o2 = add(other, "o2.fxf");
  MessageFile& o3 = add(other, "o3.fxf");
  const struct Step {
    const char* what;
    std::function<void()> run;
    std::uint32_t total;
  } steps[] = {
      {"other left out", [&] { other->SetEvaluationMark(false); }, 0},
      {"o1 fails while other is left out", [&] { o1.SetProblematic(true); }, 0},
      {"l1 fails", [&] { l1.SetProblematic(true); }, 1},
      {"other marked again", [&] { other->SetEvaluationMark(true); }, 2},
      {"marking twice changes nothing", [&] { other->SetEvaluationMark(true); }, 2},
      {"the walk clears o1", [&] { o1.SetProblematic(false); }, 1},
      {"o2 fails", [&] { o2.SetProblematic(true); }, 2},
      {"other left out with o2", [&] { other->SetEvaluationMark(false); }, 1},
      {"o2 removed while other is left out", [&] { o2.RemoveFromSite(); }, 1},
      {"other marked without problematic files", [&] { other->SetEvaluationMark(true); }, 1},
      {"o3 fails", [&] { o3.SetProblematic(true); }, 2},
      {"other deleted with o3", [&] { Site::Delete(other); other = nullptr; }, 1},
      {"l1 cleared", [&] { l1.SetProblematic(false); }, 0},
  };
  for (const Step& step : steps) {
    step.run();
    std::uint32_t marked = 0;
    for (Site* each = SiteList::Head(); each; each = each->Next())
      if (each->EvaluationMarked()) marked += MessageFiles::ProblematicCount(*each);
    EXPECT_EQ(MessageFiles::ProblematicCount(), marked) << step.what;
    EXPECT_EQ(MessageFiles::ProblematicCount(), step.total) << step.what;
  }
}

TEST_F(MessageFileTest, SideLiningEmptiesTheNotationFile) {
  MessageFile& file = AddFile("content.fxf");
  file.GetNotationFile().Write(SampleRecord(1, 1, 2), 4);
  file.GetNotationFile().inDatabase = true;
  site->ClearChanged();
  file.SetSideLined(true);
  EXPECT_TRUE(site->IsChanged());
  EXPECT_EQ(file.GetNotationFile().recordCount, 0u);
  EXPECT_FALSE(file.GetNotationFile().inDatabase);
  file.sideLinedState.Assign(InspectionFingerprint{{1, 2, 3, 4}});
  file.SetSideLined(false);
  EXPECT_TRUE(file.sideLinedState.IsEmpty());
}

TEST_F(MessageFileTest, DeletingAfterASaveKeepsTheObjectOnItsRows) {
  MessageFile& file = AddFile("content.fxf");
  file.GetNotationFile().Write(SampleRecord(1, 1, 2), 0);
  site->Save(0);
  EXPECT_FALSE(CoreTests::Exists(file.NotationFileLocation().NativePath()));
  ASSERT_NE(file.ExistingNotationFile(), nullptr);
  EXPECT_TRUE(file.ExistingNotationFile()->inDatabase);
  NotationRecord record;
  file.GetNotationFile().Read(record, 0);
  EXPECT_EQ(record.reportMark, SampleRecord(1, 1, 2).reportMark);
}
