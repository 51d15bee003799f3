#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "agent/core/client_log.h"
#include "agent/core/control_manager.h"
#include "inspectors/os/client_identity_context.h"
#include "platform/files/client_file_retry_log.h"
#include "platform/files/stored_inventory.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/engine/deferred_action.h"
#include "relevance/engine/engine_context.h"
#include "relevance/types/evaluator_adapters.h"
#include "relevance/types/static_registrations.h"
#include "query/timing_interrupter_port.h"
#include "sites/content/background_evaluation.h"
#include "sites/content/tests/content_test_support.h"
#include "testsupport/no_descriptors_left.h"
#include "sites/site_database.h"
#include "sites/site_loading.h"
#include "testsupport/peer.h"

namespace {

using namespace ContentTests;

// Writes `files` content files of `items` items each into the folder: item i of file f has the
// id f * 1000 + i and holds when i is odd. A file named in `changed` gets `items` - 50 items.
const char kWriter[] = R"(import sys
folder, files, items = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
only = sys.argv[4] if len(sys.argv) > 4 else None
for f in range(files):
    name = 'f%02d.fxf' % f
    if only is not None and name != only: continue
    count = items - 50 if only is not None else items
    parts = ['Content-Type: multipart/digest; boundary=d\r\n\r\n']
    for i in range(count):
        parts.append('--d\r\nContent-Type: application/x-tarnel\r\nx-tarnel-id: %d\r\n'
                     'x-relevant-when: %s\r\nSubject: item %d of %s\r\n\r\nbody of item %d\r\n'
                     % (f * 1000 + i, 'true' if i % 2 else 'false', i, name, i))
    parts.append('--d--\r\n')
    open(folder + '/' + name, 'wb').write(''.join(parts).encode())
)";

// Walks of the background evaluation over the site "lab".
template <typename Hooks>
class WalkTest : public ListTest<Hooks> {
 protected:
  // Slices until the walk has passed the last site again.
  void RunPass(BackgroundEvaluation& controller, std::int64_t budget = 1000000000) {
    controller.RunSlice(budget);
    for (int i = 0; i < 200000 && !controller.PassComplete(); ++i) controller.RunSlice(budget);
    ASSERT_TRUE(controller.PassComplete());
  }
  std::uint32_t ItemsOf(const MessageFile* file) const {
    std::uint32_t count = 0;
    AdviceList& list = AdviceList::Instance();
    for (std::uint32_t i = 0; i < list.Count(); ++i)
      if (list.At(i).file == file) ++count;
    return count;
  }
};

class BackgroundEvaluationTest : public WalkTest<AdviceListHooks> {
 protected:
  void WriteFiles(int files, int items, const std::string& only = "") {
    const std::string script = SiteFolder() + "/../writer.py";
    CoreTests::WriteFile(script, kWriter);
    int status = -1;
    TestPeer::Run("python3 '" + script + "' '" + SiteFolder() + "' " + std::to_string(files) + " " +
                      std::to_string(items) + (only.empty() ? "" : " " + only),
                  &status);
    ASSERT_EQ(status, 0);
    if (!only.empty()) return;
    for (int f = 0; f < files; ++f) {
      char name[16];
      std::snprintf(name, sizeof name, "f%02d.fxf", f);
      this->files.push_back(static_cast<MessageFile*>(site->AddItemForFile(UText(name))));
    }
  }
  std::uint32_t RelevantLeaves() const {
    std::uint32_t count = 0;
    AdviceList& list = AdviceList::Instance();
    for (std::uint32_t i = 0; i < list.Count(); ++i)
      if ((list.At(i).flags & (NotationFlags::Leaf | NotationFlags::Relevant)) ==
          (NotationFlags::Leaf | NotationFlags::Relevant))
        ++count;
    return count;
  }
  // Slices of one window each until `done` holds.
  template <typename Done>
  void RunUntil(BackgroundEvaluation& controller, Done done) {
    for (int i = 0; i < 200000 && !done(); ++i) controller.RunSlice(0);
    ASSERT_TRUE(done());
  }

  std::vector<MessageFile*> files;
};

}  // namespace

TEST_F(BackgroundEvaluationTest, APassMergesAndEvaluatesEveryFile) {
  WriteFiles(50, 200);
  BackgroundEvaluation controller(AdviceList::Instance());
  EXPECT_EQ(controller.RunnerFlag(), true);
  RunPass(controller);
  AdviceList& list = AdviceList::Instance();
  // Each file is one container and its 200 leaves.
  EXPECT_EQ(list.Count(), 50u * 201u);
  EXPECT_EQ(RelevantLeaves(), 50u * 100u);
  for (MessageFile* file : files) {
    EXPECT_FALSE(file->Unlisted());
    EXPECT_FALSE(file->problematic);
  }
  EXPECT_EQ(list.At(files[7]->firstItemIndex + 3).itemId, 7002u);
  EXPECT_EQ(site->statistics.numberOfEvaluations, 1u);
}

TEST_F(BackgroundEvaluationTest, NestedStopsSaveTheFirstPositionAndTheWalkResumesThere) {
  WriteFiles(5, 200);
  BackgroundEvaluation controller(AdviceList::Instance());
  BackgroundAdviceEvaluation& runner = *controller.Runner();
  EvaluationResumeState& resume = controller.ResumeState();
  RunUntil(controller, [&] {
    return runner.CurrentFile() == files[3] && runner.CurrentState() == BackgroundAdviceEvaluation::Evaluating &&
           resume.currentOffset > 4000;
  });
  const std::uint32_t offset = resume.currentOffset;
  controller.Stop();
  EXPECT_TRUE(controller.IsSuspended());
  EvaluationResumeSlot& slot = resume.Current();
  EXPECT_EQ(slot.site, site);
  EXPECT_EQ(slot.file, files[3]);
  EXPECT_EQ(slot.offset, offset);
  EXPECT_EQ(runner.CurrentFile(), nullptr);
  EXPECT_EQ(runner.CurrentState(), BackgroundAdviceEvaluation::BetweenFiles);

  // A second stop keeps the first position; slices do nothing while suspended.
  controller.Stop();
  EXPECT_EQ(slot.file, files[3]);
  EXPECT_EQ(slot.offset, offset);
  controller.RunSlice(1000000);
  EXPECT_EQ(runner.CurrentFile(), nullptr);
  controller.Reset();
  EXPECT_TRUE(controller.IsSuspended());
  controller.Reset();
  EXPECT_FALSE(controller.IsSuspended());

  // The next slice starts a pass that resumes at the saved file and offset.
  controller.RunSlice(0);
  EXPECT_EQ(runner.CurrentSite(), site);
  EXPECT_EQ(runner.CurrentFile(), files[3]);
  EXPECT_EQ(runner.CurrentState(), BackgroundAdviceEvaluation::Evaluating);
  EXPECT_EQ(resume.resumeOffset, offset);
  EXPECT_TRUE(slot.IsEmpty());
  RunPass(controller);
  EXPECT_EQ(RelevantLeaves(), 5u * 100u);
}

TEST_F(BackgroundEvaluationTest, AStopDuringAMergeRemovesTheHalfMergedItems) {
  WriteFiles(2, 200);
  BackgroundEvaluation controller(AdviceList::Instance());
  BackgroundAdviceEvaluation& runner = *controller.Runner();
  RunUntil(controller, [&] {
    return runner.CurrentState() == BackgroundAdviceEvaluation::Merging && ItemsOf(files[0]) > 20;
  });
  ASSERT_LT(ItemsOf(files[0]), 201u);
  {
    BackgroundEvaluationSuspension suspension(controller);
    EXPECT_EQ(ItemsOf(files[0]), 0u);
    EXPECT_TRUE(files[0]->Unlisted());
  }
  RunPass(controller);
  EXPECT_EQ(ItemsOf(files[0]), 201u);
  EXPECT_EQ(ItemsOf(files[1]), 201u);
}

TEST_F(BackgroundEvaluationTest, AFileChangedOnDiskIsMergedAgain) {
  WriteFiles(3, 200);
  BackgroundEvaluation controller(AdviceList::Instance());
  RunPass(controller);
  ASSERT_EQ(ItemsOf(files[1]), 201u);
  // New bytes are new content, not items read in again.
  static int readInAgain = 0;
  readInAgain = 0;
  BackgroundAdviceEvaluation::SetReadInAgainNotice([](MessageFile&) { ++readInAgain; });
  const struct Unset {
    ~Unset() { BackgroundAdviceEvaluation::SetReadInAgainNotice(nullptr); }
  } unset;
  WriteFiles(3, 200, "f01.fxf");
  RunPass(controller);
  EXPECT_EQ(readInAgain, 0);
  EXPECT_EQ(ItemsOf(files[1]), 151u);
  EXPECT_EQ(ItemsOf(files[0]), 201u);
  EXPECT_EQ(RelevantLeaves(), 100u + 75u + 100u);
}

TEST_F(BackgroundEvaluationTest, AProblematicFileGetsThreeVisitsAndLosesItsMarkOnTheFourth) {
  WriteFiles(3, 20);
  BackgroundEvaluation controller(AdviceList::Instance());
  RunPass(controller);
  // No descriptor left for the file's open at each visit (the others stay open in the cache):
  // the open fails though the file stands at its name, of its kind.
  files[2]->RealClose();
  const TestPeer::NoDescriptorsLeft full;
  ASSERT_TRUE(full.Made());
  RunPass(controller);
  ASSERT_TRUE(files[2]->problematic);
  EXPECT_EQ(ItemsOf(files[2]), 0u);
  for (std::uint32_t visit = 1; visit <= 3; ++visit) {
    RunPass(controller);
    EXPECT_TRUE(files[2]->problematic) << visit;
    EXPECT_EQ(files[2]->problematicVisits, visit);
  }
  RunPass(controller);
  EXPECT_FALSE(files[2]->problematic);
  EXPECT_EQ(MessageFiles::ProblematicCount(), 0u);
  EXPECT_EQ(ItemsOf(files[0]), 21u);
}

// A content file that leaves its name under the walk (removed, or a FIFO or a folder put in its
// place, which the rule sets aside) is told once with its path, however many passes follow: it is
// marked damaged, its items keep their place, it is read by no one and not visited again, and its
// site's gather is asked to fetch it again.
TEST_F(BackgroundEvaluationTest, AFileGoneFromItsNameIsToldOnceKeepsItsItemsAndIsFetchedAgain) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> damage;
    const char* line;
  } cases[] = {
      {"removed", [](const std::string& path) { std::filesystem::remove(path); },
       "BackgroundAdviceEvaluation::StartFileLoop missing file "},
      {"FIFO", [](const std::string& path) {
         std::filesystem::remove(path);
         ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
       }, " was no regular file: moved aside to "},
      {"folder", [](const std::string& path) {
         std::filesystem::remove(path);
         std::filesystem::create_directory(path);
       }, " was no regular file: moved aside to "},
  };
  // The rule's lines go to the log, as the agent has them.
  StoredInventory::InstallLineWriter([](UText line) { LogMessage(line); });
  const struct Uninstall {
    ~Uninstall() { StoredInventory::InstallLineWriter(nullptr); }
  } uninstall;
  WriteFiles(3, 20);
  BackgroundEvaluation controller(AdviceList::Instance());
  RunPass(controller);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    MessageFile& file = *files[i];
    const std::string path = file.location.NativePath();
    ASSERT_EQ(ItemsOf(&file), 21u) << c.name;
    const std::string before = CoreTests::ReadFile(CoreTests::TodaysLogPath());
    ControlManager::Instance().gatherRequests[GatherRequest::kForcedPass].store(false);
    c.damage(path);
    for (int pass = 0; pass < 4; ++pass) RunPass(controller);
    const std::string life = CoreTests::ReadFile(CoreTests::TodaysLogPath()).substr(before.size());
    std::size_t naming = 0;
    for (std::size_t at = life.find(path); at != std::string::npos; at = life.find(path, life.find('\n', at)))
      ++naming;
    EXPECT_EQ(naming, 1u) << c.name << "\n" << life;
    EXPECT_NE(life.find(c.line), std::string::npos) << c.name << "\n" << life;
    EXPECT_EQ(life.find("Can't find file"), std::string::npos) << c.name << "\n" << life;
    EXPECT_TRUE(file.damaged) << c.name;
    EXPECT_FALSE(file.problematic) << c.name;
    EXPECT_FALSE(file.ItemsReadable()) << c.name;
    EXPECT_EQ(ItemsOf(&file), 21u) << c.name;
    EXPECT_TRUE(ControlManager::Instance().gatherRequests[GatherRequest::kForcedPass].load()) << c.name;
  }
  EXPECT_EQ(MessageFiles::ProblematicCount(), 0u);
}

// A file that fails while the walk reads it keeps its problematic mark: the next pass visits it
// in problematic mode, merges it afresh and, once it is read whole, clears the mark.
TEST_F(BackgroundEvaluationTest, AFileThatFailsWhileReadIsVisitedInProblematicMode) {
  WriteFiles(3, 20);
  BackgroundEvaluation controller(AdviceList::Instance());
  RunPass(controller);
  ASSERT_EQ(ItemsOf(files[1]), 21u);
  // The same size and time, but the messages after the first leaf lie elsewhere: the reading
  // no longer meets the items where the list has them.
  const std::string path = files[1]->location.NativePath();
  const auto time = std::filesystem::last_write_time(path);
  std::string text = CoreTests::ReadFile(path);
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"body of item 0\r\n", "body of item 0 grown\r\n"},
                                 {"body of item 19\r\n", "body of i\r\n"}}) {
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
  }
  CoreTests::WriteFile(path, text);
  std::filesystem::last_write_time(path, time);
  ASSERT_FALSE(files[1]->FileChanged());
  // Told once its items are read in again, and not before.
  static std::vector<MessageFile*> readInAgain;
  readInAgain.clear();
  BackgroundAdviceEvaluation::SetReadInAgainNotice([](MessageFile& file) { readInAgain.push_back(&file); });
  const struct Unset {
    ~Unset() { BackgroundAdviceEvaluation::SetReadInAgainNotice(nullptr); }
  } unset;
  EXPECT_FALSE(MessageFiles::AwaitingReadIn());
  // Never evaluated as far as its schedule knows: due in this pass.
  files[1]->evaluationTime2 = 0;
  RunPass(controller);
  EXPECT_TRUE(files[1]->problematic);
  EXPECT_EQ(ItemsOf(files[1]), 0u);
  EXPECT_EQ(MessageFiles::ProblematicCount(), 1u);
  EXPECT_TRUE(MessageFiles::AwaitingReadIn()) << "its items are out of the list until its next visit";
  EXPECT_TRUE(readInAgain.empty());

  RunPass(controller);
  EXPECT_FALSE(MessageFiles::AwaitingReadIn());
  EXPECT_EQ(readInAgain, std::vector<MessageFile*>{files[1]});
  EXPECT_FALSE(files[1]->problematic);
  EXPECT_EQ(files[1]->problematicVisits, 0u);
  EXPECT_EQ(ItemsOf(files[1]), 21u);
  EXPECT_EQ(MessageFiles::ProblematicCount(), 0u);
  EXPECT_EQ(ItemsOf(files[0]), 21u);
  EXPECT_EQ(ItemsOf(files[2]), 21u);
}

// Another writer rewrites a file in place while the walk is inside it (same size, later time,
// every item's relevance the other way round, so the later messages lie elsewhere): nothing more
// of that visit is taken from it, nor its new size and time, so the next visit reads it anew
// and every item follows the new text, none the bytes met halfway.
TEST_F(BackgroundEvaluationTest, AFileRewrittenWhileTheWalkIsInsideItIsReadAnewAtItsNextVisit) {
  WriteFiles(3, 200);
  BackgroundEvaluation controller(AdviceList::Instance());
  RunPass(controller);
  const std::string path = files[1]->location.NativePath();
  std::string text = CoreTests::ReadFile(path);
  for (std::size_t at = 0; (at = text.find("x-relevant-when: ", at)) != std::string::npos;) {
    at += 17;
    const bool held = text.compare(at, 4, "true") == 0;
    text.replace(at, held ? 4 : 5, held ? "false" : "true");
  }
  ASSERT_EQ(text.size(), CoreTests::ReadFile(path).size());
  const auto later = std::filesystem::last_write_time(path) + std::chrono::seconds(10);
  files[1]->evaluationTime2 = 0;
  BackgroundAdviceEvaluation& runner = *controller.Runner();
  EvaluationResumeState& resume = controller.ResumeState();
  RunUntil(controller, [&] {
    return runner.CurrentFile() == files[1] && runner.CurrentState() == BackgroundAdviceEvaluation::Evaluating &&
           resume.currentOffset > 4000;
  });
  CoreTests::WriteFile(path, text);
  std::filesystem::last_write_time(path, later);
  const auto relevant = [&](int i) {
    return (AdviceList::Instance().At(files[1]->firstItemIndex + 1 + i).flags & NotationFlags::Relevant) != 0;
  };
  RunPass(controller);
  EXPECT_FALSE(files[1]->problematic);
  EXPECT_TRUE(files[1]->FileChanged()) << "the visit took the new size and time";
  for (int i = 0; i < 200; ++i) ASSERT_EQ(relevant(i), i % 2 == 1) << "item " << i << " read halfway";
  RunPass(controller);
  ASSERT_EQ(ItemsOf(files[1]), 201u);
  EXPECT_FALSE(files[1]->FileChanged());
  for (int i = 0; i < 200; ++i) ASSERT_EQ(relevant(i), i % 2 == 0) << "item " << i;
  EXPECT_EQ(RelevantLeaves(), 300u);
}

// A gather gives a site that is not evaluated now (an action is being processed) a new file,
// problematic until the walk has read it. Once the site is marked again the walk reads that file,
// and the next passes go on over every site: a changed file of the first site is merged again.
TEST_F(BackgroundEvaluationTest, AFileGatheredWhileItsSiteIsLeftOutIsReadAndTheWalkGoesOn) {
  WriteFiles(2, 60);
  BackgroundEvaluation controller(AdviceList::Instance());
  RunPass(controller);
  ASSERT_EQ(ItemsOf(files[1]), 61u);
  Site* other = NewSite(SiteDescriptor(), UText("http://sites.example/other"), UText("other"), UText());
  ASSERT_NE(other, nullptr);
  other->SetEvaluationMark(false);
  CoreTests::WriteFile(other->SiteFolder().NativePath() + "/new.fxf",
                       "Content-Type: multipart/digest; boundary=d\r\n\r\n--d\r\nContent-Type: application/x-tarnel\r\n"
                       "x-tarnel-id: 9001\r\nx-relevant-when: true\r\n\r\nbody\r\n--d--\r\n");
  auto& gathered = static_cast<MessageFile&>(*other->AddItemForFile(UText("new.fxf")));
  gathered.SetProblematic(true);
  RunPass(controller);
  EXPECT_EQ(ItemsOf(&gathered), 0u) << "a site left out is not walked";
  other->SetEvaluationMark(true);
  for (int pass = 0; pass < 3; ++pass) RunPass(controller);
  EXPECT_FALSE(gathered.problematic);
  EXPECT_EQ(ItemsOf(&gathered), 2u);
  EXPECT_EQ(MessageFiles::ProblematicCount(), 0u);

  WriteFiles(2, 60, "f01.fxf");
  RunPass(controller);
  EXPECT_EQ(ItemsOf(files[1]), 11u);
}

TEST_F(BackgroundEvaluationTest, AnInterruptedEvaluationLeavesTheWalkResumable) {
  // "content test interrupted value" is registered by the relevant-message tests of this binary:
  // its inspector asks the control manager to interrupt, as a stop or a time limit does.
  WriteFiles(2, 10);
  std::string text = "Content-Type: multipart/digest; boundary=d\r\n\r\n";
  for (int i = 0; i < 3; ++i)
    text += "--d\r\nContent-Type: application/x-tarnel\r\nx-tarnel-id: " + std::to_string(90 + i) +
            "\r\nx-relevant-when: " + (i == 1 ? "content test interrupted value" : "true") + "\r\n\r\nbody\r\n";
  text += "--d--\r\n";
  MessageFile& stopping = AddFile("stopping.fxf", text);
  BackgroundEvaluation controller(AdviceList::Instance());
  BackgroundAdviceEvaluation& runner = *controller.Runner();
  controller.RunSlice(1000000000);
  bool interrupted = false;
  for (int i = 0; i < 1000 && !interrupted; ++i) {
    try {
      controller.RunSlice(1000000000);
    } catch (const ControlAction&) {
      interrupted = true;
    }
  }
  ASSERT_TRUE(interrupted);
  EXPECT_FALSE(controller.IsSuspended());
  EXPECT_TRUE(controller.PassComplete());
  EXPECT_FALSE(runner.stopped);
  EXPECT_EQ(runner.CurrentFile(), nullptr);
  const EvaluationResumeSlot& slot = controller.ResumeState().Current();
  EXPECT_EQ(slot.site, site);
  EXPECT_EQ(slot.file, &stopping);
  EXPECT_GT(slot.offset, 0u);
  // The items before the interrupted one kept their outcome.
  EXPECT_TRUE(AdviceList::Instance().At(stopping.firstItemIndex + 1).flags & NotationFlags::Relevant);
  EXPECT_EQ(RelevantLeaves(), 2u * 5u + 1u);
}

TEST_F(BackgroundEvaluationTest, WithoutSitesEverySliceEndsThePass) {
  Sites::DeleteAll();
  site = nullptr;
  BackgroundEvaluation controller(AdviceList::Instance());
  controller.RunSlice(1000);
  EXPECT_FALSE(controller.PassComplete());
  controller.RunSlice(1000);
  EXPECT_TRUE(controller.PassComplete());
  EXPECT_FALSE(controller.IsMerging());
}

TEST_F(BackgroundEvaluationTest, HeadersRouteClausesAndSetTheItemFlags) {
  const struct {
    const char* name;
    const char* headers;
    bool relevant;
    bool version7;
    bool include;
  } cases[] = {
      {"no clause at all", "", true, false, true},
      {"a false clause", "x-relevant-when: false\r\n", false, false, true},
      {"targeting that does not hold",
       "x-classify-subsequent-relevance: Targeting\r\nx-relevant-when: false\r\n"
       "x-classify-subsequent-relevance: Applicability\r\nx-relevant-when: true\r\n",
       false, false, true},
      {"the classification is back to applicability", "x-relevant-when: true\r\n", true, false, true},
      {"a failure clause that does not hold",
       "x-classify-subsequent-relevance: Failure\r\nx-relevant-when: false\r\n", false, false, true},
      // Version-7 content takes the action rules: applicable and newly so, hence relevant.
      {"minimum version 6.9", "x-vantor-minimum-required-client-version: 6.9\r\nx-relevant-when: false\r\n", false,
       false, true},
      {"minimum version 7", "x-vantor-minimum-required-client-version: 7\r\n", true, true, true},
      {"minimum version 7.0", "x-vantor-minimum-required-client-version: 7.0\r\n", true, true, true},
      {"minimum version 10.1", "x-vantor-minimum-required-client-version: 10.1\r\n", true, true, true},
      {"include FALSE",
       "x-vantor-minimum-required-client-version: 7\r\nx-include-in-group-applicability: FALSE\r\n", true, true,
       false},
      {"a 40-byte id is cut to 32 bytes", "", true, false, true},
  };
  std::string text = "Content-Type: multipart/digest; boundary=d\r\n\r\n";
  std::uint64_t id = 1;
  for (const auto& c : cases) {
    // The last id has 8 leading zeros too many for its buffer: what is kept reads as 0...0 + 11.
    const std::string written = id == std::size(cases) ? std::string(38, '0') + "11" : std::to_string(id);
    text += "--d\r\nContent-Type: application/x-tarnel\r\nx-tarnel-id: " + written + "\r\n" + c.headers +
            "\r\nbody\r\n";
    ++id;
  }
  text += "--d--\r\n";
  files.push_back(&AddFile("routes.fxf", text));
  BackgroundEvaluation controller(AdviceList::Instance());
  RunPass(controller);
  AdviceList& list = AdviceList::Instance();
  ASSERT_EQ(list.Count(), std::size(cases) + 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const AdviceItem& item = list.At(static_cast<std::uint32_t>(i + 1));
    // A value longer than 32 bytes is cut: the 40-digit id keeps 32 zeros and reads as 0.
    EXPECT_EQ(item.itemId, i + 1 == std::size(cases) ? 0u : i + 1) << cases[i].name;
    EXPECT_EQ((item.flags & NotationFlags::Relevant) != 0, cases[i].relevant) << cases[i].name;
    EXPECT_EQ((item.flags & 0x4000) != 0, cases[i].version7) << cases[i].name;
    EXPECT_EQ((item.flags & 0x80000) != 0, cases[i].include) << cases[i].name;
  }
}

// Under a container that is not relevant, version-7 content still takes its targeting,
// expiration and failure clauses, but a failure clause there is not the sub-action rule's: it
// does not decide whether the item applies.
TEST_F(BackgroundEvaluationTest, AFailureClauseOfVersion7ContentUnderAnIrrelevantContainerIsNoSubActionClause) {
  const std::string text =
      "Content-Type: multipart/digest; boundary=d\r\n\r\n"
      "--d\r\nContent-Type: multipart/digest; boundary=inner\r\nx-tarnel-id: 50\r\nx-relevant-when: false\r\n\r\n"
      "--inner\r\nContent-Type: application/x-tarnel\r\nx-tarnel-id: 51\r\n"
      "x-vantor-minimum-required-client-version: 7\r\nx-classify-subsequent-relevance: Failure\r\n"
      "x-relevant-when: false\r\n\r\nbody\r\n"
      "--inner--\r\n--d--\r\n";
  files.push_back(&AddFile("failures.fxf", text));
  BackgroundEvaluation controller(AdviceList::Instance());
  RunPass(controller);
  AdviceList& list = AdviceList::Instance();
  ASSERT_EQ(list.Count(), 3u);
  EXPECT_FALSE(list.At(1).flags & NotationFlags::Relevant) << "the container";
  const AdviceItem& item = list.At(2);
  ASSERT_EQ(item.itemId, 51u);
  EXPECT_TRUE(item.flags & 0x4000) << "version-7 content";
  EXPECT_TRUE(item.flags & 0x10000) << "it applies: its failure clause does not decide that";
}

// The walk notes where a file's items end as it starts the file, and hands the engine the
// evaluation budget under the applicability guard's engine context; closing the file sets it
// back to none.
TEST_F(BackgroundEvaluationTest, AFileStartsWithTheEndOfItsItemsAndTheBudgetGoesToTheEngine) {
  WriteFiles(1, 8);
  BackgroundEvaluation controller(AdviceList::Instance());
  RunPass(controller);
  const std::uint64_t size = std::filesystem::file_size(SiteFolder() + "/f00.fxf");
  EXPECT_EQ(controller.Receiver().FileItemsEnd(), size);
  controller.SetEvaluationBudget(250000);
  EXPECT_EQ(EngineContext::Current().EvaluationBudget(), 250000);
  {
    // A nested stop closes the walk's current file.
    const BackgroundEvaluationSuspension outer(controller);
    const BackgroundEvaluationSuspension inner(controller);
  }
  EXPECT_EQ(EngineContext::Current().EvaluationBudget(), 0) << "set back as the file closed";
}

TEST_F(BackgroundEvaluationTest, ASavedSiteKeepsItsNotationsAndCheckValue) {
  WriteFiles(2, 30);
  {
    BackgroundEvaluation controller(AdviceList::Instance());
    RunPass(controller);
    ASSERT_EQ(RelevantLeaves(), 30u);
    site->Save(0);
    // The controller's clearing deletes the sites not marked to stay; this one must stay.
    site->keepMark = true;
  }
  const std::string check = Sql("SELECT CheckValue FROM SITEDATA_INFO WHERE SiteName = 'lab';");
  ASSERT_FALSE(check.empty());
  EXPECT_EQ(Sql("SELECT count(*) FROM NOTATION_FILE;"), "62");
  ReloadSite();
  ASSERT_NE(site, nullptr);
  EXPECT_EQ(AdviceList::Instance().Count(), 62u);
  EXPECT_EQ(RelevantLeaves(), 30u);
  site->Save(0);
  EXPECT_EQ(Sql("SELECT CheckValue FROM SITEDATA_INFO WHERE SiteName = 'lab';"), check);
}

namespace {

// The agent's identity as the "computer id" inspector reads it.
class IdentityHost : public InspectorContext, public InspectorClientIdentityContext {
 public:
  void FillClientRecord(ActionLockRecord& record) override { record.computerId = computerId; }
  std::int64_t computerId = 7;
};

class IdentityHooks : public AdviceListHooks {
 public:
  InspectorContext* EvaluationContext() override { return &host; }
  IdentityHost host;
};

class SideLineTest : public WalkTest<IdentityHooks> {
 protected:
  MessageFile& AddTargetedFile(const std::string& name, int items) {
    std::string text = "Content-Type: multipart/digest; boundary=d\r\n\r\n";
    for (int i = 0; i < items; ++i)
      text += "--d\r\nContent-Type: application/x-tarnel\r\nx-tarnel-id: " + std::to_string(100 + i) +
              "\r\nx-relevant-when: computer id = 424242\r\n\r\nbody\r\n";
    text += "--d--\r\n";
    return this->AddFile(name, text);
  }
};

}  // namespace

TEST_F(SideLineTest, AFileNotRelevantForReasonsThatHoldIsSkipped) {
  MessageFile& file = AddTargetedFile("targeted.fxf", 3);
  BackgroundEvaluation controller(AdviceList::Instance());
  RunPass(controller);
  EXPECT_TRUE(file.sideLined);
  EXPECT_EQ(file.sideLinedState.Count(), 1u);
  EXPECT_EQ(ItemsOf(&file), 0u);
  // While the computer id stays, later passes leave the file alone.
  RunPass(controller);
  EXPECT_TRUE(file.sideLined);
  EXPECT_EQ(ItemsOf(&file), 0u);
  // Now its items target this computer: it is read again and they are relevant.
  hooks.host.computerId = 424242;
  RunPass(controller);
  EXPECT_FALSE(file.sideLined);
  ASSERT_EQ(ItemsOf(&file), 4u);
  for (std::uint32_t i = 1; i < 4; ++i)
    EXPECT_TRUE(AdviceList::Instance().At(file.firstItemIndex + i).flags & NotationFlags::Relevant);
}

// A file whose outcome depended on nothing (here it has no items) would never stay side-lined:
// it is recorded as evaluated instead, and later passes leave it to its schedule.
TEST_F(SideLineTest, AFileWithNothingToHoldIsNotSideLined) {
  MessageFile& file = AddFile("empty.fxf", "Content-Type: multipart/digest; boundary=d\r\n\r\n--d--\r\n");
  BackgroundEvaluation controller(AdviceList::Instance());
  for (int pass = 0; pass < 3; ++pass) {
    RunPass(controller);
    EXPECT_FALSE(file.sideLined) << pass;
    EXPECT_EQ(file.sideLinedState.Count(), 0u);
  }
}

TEST_F(SideLineTest, AnActionSiteFileTargetedOnlyByComputerIdIsDeletedAndOmitted) {
  site->Descriptor().Clear();
  ASSERT_TRUE(site->IsMasterActionSite());
  MessageFile& kept = AddFile("kept.fxf",
                              "Content-Type: multipart/digest; boundary=d\r\n\r\n--d\r\nContent-Type: "
                              "application/x-tarnel\r\nx-tarnel-id: 5\r\n\r\nbody\r\n--d--\r\n");
  const std::string path = SiteFolder() + "/other.fxf";
  AddTargetedFile("other.fxf", 2);
  BackgroundEvaluation controller(AdviceList::Instance());
  RunPass(controller);
  EXPECT_FALSE(CoreTests::Exists(path));
  EXPECT_EQ(site->FindItemByLocation(FileLocation(path)), nullptr);
  EXPECT_TRUE(services.ListOf(*site).Contains(UText("other.fxf")));
  EXPECT_FALSE(services.ListOf(*site).Contains(UText("kept.fxf")));
  EXPECT_EQ(ItemsOf(&kept), 2u);
}

namespace {

bool SetImmutable(const std::string& path, bool immutable) {
  const int descriptor = ::open(path.c_str(), O_RDONLY);
  if (descriptor < 0) return false;
  int flags = 0;
  bool done = ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
  flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  done = done && ::ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(descriptor);
  return done;
}

}  // namespace

// The deletion of a non-targeted file that cannot be deleted (pinned) fails at once: a refusal
// stays longer than any pause, so the pass does not wait on it. Its failure reaches the client
// log as every file operation's does, told once with its path, and the file is omitted all the
// same.
TEST_F(SideLineTest, APinnedNonTargetedFileIsNotWaitedOnAndItsFailureIsWrittenToTheClientLog) {
  site->Descriptor().Clear();
  ASSERT_TRUE(site->IsMasterActionSite());
  AddTargetedFile("other.fxf", 2);
  const std::string held = SiteFolder() + "/other.fxf";
  ASSERT_TRUE(SetImmutable(held, true));
  const ClientFileRetryLog::LineWriter before = ClientFileRetryLog::InstalledLineWriter();
  // As the agent's start-up does.
  ClientFileRetryLog::InstallLineWriter([](UText line) { LogMessage(line); });
  BackgroundEvaluation controller(AdviceList::Instance());
  RunPass(controller);
  ClientFileRetryLog::InstallLineWriter(before);
  SetImmutable(held, false);
  EXPECT_TRUE(CoreTests::Exists(held));
  EXPECT_EQ(site->FindItemByLocation(FileLocation(held)), nullptr);
  EXPECT_TRUE(services.ListOf(*site).Contains(UText("other.fxf")));
  const std::string log = CoreTests::ReadFile(CoreTests::TodaysLogPath());
  const std::string line = "BackgroundAdviceEvaluation could not delete " + held;
  const std::size_t first = log.find(line);
  EXPECT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find(line, first + 1), std::string::npos) << "told once: " << log;
  EXPECT_EQ(log.find("succeeded for ForceNonexistence"), std::string::npos) << log;
}

namespace {

// Sleeps for real and never interrupts.
class SleepingInner : public TimingInspectorInterrupterPortHelper {
 public:
  std::uint32_t Sleep(std::uint32_t milliseconds) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    return 0;
  }
  bool IsInterruptRequested() override { return false; }
  void ThrowIfInterruptRequested() override {}
  void Interrupt() override {}
};

// An evaluation context that is its own timing port, as the agent's is; every check reads the
// clock, so a throttle pause follows the work at once.
class ThrottledHost : public TimingInspectorInterrupterPort, public InspectorContext {
 public:
  ThrottledHost() : TimingInspectorInterrupterPort(inner, Clocks{Stopwatch::MonotonicMicroseconds, ReadProcessorTime, 1}) {}
  SleepingInner inner;
};

class ThrottledHooks : public AdviceListHooks {
 public:
  InspectorContext* EvaluationContext() override { return &host; }
  ThrottledHost host;
};

// A property that works 3 ms on the wall clock and then lets the throttle check, as the
// engine's loops do between values.
bool BusyValue() {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(3);
  while (std::chrono::steady_clock::now() < end) {
  }
  InspectorInterrupter::Check();
  return true;
}
struct BusyProperty {
  StaticRegistrations<0, 1> r;
  BusyProperty() { r.Property("content test busy value", "", "", "", "boolean", EvaluatorAdapters::World<&BusyValue>); }
} busyProperty;

class ThrottledWalkTest : public WalkTest<ThrottledHooks> {};

}  // namespace

// The throttle's pauses during the walk's evaluations are not evaluation time: neither the
// site's evaluation-time total nor the file's recorded cost holds them.
TEST_F(ThrottledWalkTest, TheThrottlesPausesAreNotChargedToTheSiteOrTheFile) {
  // 1 ms of work, then 200 ms of pause, measured on the wall clock.
  EvaluationThrottle::Configure(hooks.host, 200, 1, 5000, 100, false);
  std::string text = "Content-Type: multipart/digest; boundary=d\r\n\r\n";
  for (int i = 0; i < 6; ++i)
    text += "--d\r\nContent-Type: application/x-tarnel\r\nx-tarnel-id: " + std::to_string(300 + i) +
            "\r\nx-relevant-when: content test busy value\r\n\r\nbody\r\n";
  text += "--d--\r\n";
  MessageFile& file = AddFile("busy.fxf", text);
  BackgroundEvaluation controller(AdviceList::Instance());
  const auto start = std::chrono::steady_clock::now();
  RunPass(controller);
  const std::int64_t wall =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(ItemsOf(&file), 7u);
  EXPECT_EQ(AdviceList::Instance().At(file.firstItemIndex + 1).flags & NotationFlags::Relevant,
            NotationFlags::Relevant);
  // Six items of 3 ms each pause at least 200 ms after their work.
  ASSERT_GT(wall, 1000000);
  EXPECT_GT(site->statistics.totalEvaluationTime, 0);
  EXPECT_LT(site->statistics.totalEvaluationTime, wall / 2);
  EXPECT_GT(file.lastEvaluationCost, 0);
  EXPECT_LT(file.lastEvaluationCost, wall / 2);
}
