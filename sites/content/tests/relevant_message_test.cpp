/*
 * Loads digest messages into the advice list and checks how an item's headers, its container and
 * its stored notations decide its relevance. Load runs a built message through the reader chain
 * and writes matching notation records, and Evaluate adds a single evaluation. Other tests go
 * through the list's own methods, which also store the outcome in the item. The recorder hook
 * collects the indexes queued for action downloads, and logged failures are read back from the
 * day's log.
 */
#include <gtest/gtest.h>

#include "sites/content/advice_list.h"
#include "sites/content/advice_list_item_source.h"
#include "sites/content/advice_list_receiver.h"
#include "sites/content/notation_holder.h"
#include "sites/content/relevant_message_fields.h"
#include "sites/content/tests/content_test_support.h"
#include "testsupport/no_descriptors_left.h"
#include "agent/core/control_manager.h"
#include "relevance/engine/deferred_action.h"
#include "relevance/types/evaluator_adapters.h"
#include "relevance/types/static_registrations.h"
#include "testsupport/peer.h"

namespace {

using namespace ContentTests;

// A property whose evaluation the control manager interrupts, as it does one past its time.
bool InterruptedValue() { ControlManager::Instance().Interrupt(); }
// The object at namespace scope registers the property during static initialization, before the
// tests run, so that a header expression can name it.
struct InterruptedProperty {
  StaticRegistrations<0, 1> r;
  InterruptedProperty() {
    r.Property("content test interrupted value", "", "", "", "boolean", EvaluatorAdapters::World<&InterruptedValue>);
  }
} interruptedProperty;

// Asks the system's date command for a moment such as "1 hour ago", written in local time and
// without a zone. The newline that date adds is cut so that the text fits inside a header line.
std::string DateText(const std::string& offset) {
  return TestPeer::TrimTrailingNewlines(TestPeer::Run("date -d '" + offset + "' '+%a, %d %b %Y %H:%M:%S'"));
}

class QueueRecorder : public AdviceListHooks {
 public:
  // Keeps only the index, in call order, so a test can compare the whole sequence at once.
  void QueueActionDownloads(AdviceItem&, std::uint32_t index, bool) override { queued.push_back(index); }
  std::vector<std::uint32_t> queued;
};

class RelevantMessageTest : public ListTest<QueueRecorder> {
 protected:
  // A file whose own headers are `fileHeaders` holding one item with `itemHeaders`; answers
  // the item's result.
  RelevanceResult Evaluate(const std::string& fileHeaders, const std::string& itemHeaders, std::uint32_t extraFlags) {
    const std::uint32_t index = Load(fileHeaders, itemHeaders, extraFlags);
    RelevanceResult result;
    EvaluateRelevantMessage(result, index, AdviceList::Instance().At(index));
    return result;
  }
  // Loads the file and answers the item's index.
  std::uint32_t Load(const std::string& fileHeaders, const std::string& itemHeaders, std::uint32_t extraFlags) {
    // Each headers argument must end its own lines with CRLF, because the CRLF placed after it
    // forms the blank line that closes the headers. Both may be empty.
    const std::string text = "Content-Type: multipart/digest; boundary=b\r\n" + fileHeaders +
                             "\r\n--b\r\nContent-Type: application/x-tarnel\r\n" + itemHeaders +
                             "\r\nbody\r\n--b--\r\n";
    MessageFile& file = AddFile("item" + std::to_string(++files_) + ".fxf", text);
    AdviceList& list = AdviceList::Instance();
    LoadingReceiver receiver(list, file);
    DigestReaderChain chain(receiver);
    chain.Start();
    chain.Receive(UText(text));
    chain.Finish();
    const std::uint32_t first = file.firstItemIndex;
    // The message yields two entries, the container at first and its one part at first + 1, which
    // is the index answered below.
    EXPECT_EQ(list.Count(), first + 2);
    AdviceItem& item = list.At(first + 1);
    // The extra flags are added before the loop below, so the notation record written for the item
    // carries them too.
    item.SetFlagWord(item.flags | extraFlags);
    for (std::uint32_t i = first; i < first + 2; ++i) {
      NotationRecord record;
      AdviceItem& each = list.At(i);
      record.Init(each.itemId, each.flags, each.rangeStart, each.rangeEnd, each.parentDistance);
      file.GetNotationFile().Write(record, each.ordinal);
    }
    file.SetUnlisted(false);
    return first + 1;
  }
  int files_ = 0;
};

}  // namespace

TEST_F(RelevantMessageTest, HeadersDecideTheItemsRelevance) {
  // A part without expressions is relevant, yet false targeting defeats a true applicability, and
  // a false container defeats a part that has no expressions of its own. With 0x4000 set, an end
  // time that cannot be read counts as expired, just like a past one.
  struct Case {
    const char* name;
    std::string fileHeaders;
    std::string itemHeaders;
    std::uint32_t flags;
    bool relevant;
    bool expired;
  } cases[] = {
      {"no expressions", "", "", 0, true, false},
      {"a false expression", "", "x-relevant-when: false\r\n", 0, false, false},
      {"a true expression", "", "x-relevant-when: 2 > 1\r\n", 0, true, false},
      {"false targeting", "",
       "x-classify-subsequent-relevance: Targeting\r\nx-relevant-when: false\r\n"
       "x-classify-subsequent-relevance: Applicability\r\nx-relevant-when: true\r\n",
       0, false, false},
      {"a group start part", "", "x-action-component-type: Group StartAction\r\n", 0, false, false},
      {"a container that does not hold", "x-relevant-when: false\r\n", "", 0, false, false},
      {"a past end time", "", "action-end-time: " + DateText("1 hour ago") + "\r\n", 0x4000, false, true},
      {"a future end time", "", "action-end-time: " + DateText("1 hour") + "\r\n", 0x4000, true, false},
      {"an unreadable end time", "", "action-end-time: soon\r\n", 0x4000, false, true},
  };
  for (const Case& c : cases) {
    const RelevanceResult result = Evaluate(c.fileHeaders, c.itemHeaders, c.flags);
    EXPECT_EQ(result.relevant, c.relevant) << c.name;
    EXPECT_EQ(result.expired, c.expired) << c.name;
    EXPECT_FALSE(result.continueReading) << c.name;
  }
}

TEST_F(RelevantMessageTest, AnUnreadableItemFailsAsItsContentFile) {
  MessageFile& file = AddFile("gone.fxf", "x");
  AdviceList& list = AdviceList::Instance();
  AdviceList::NewItem item;
  item.start = 0;
  item.end = 100;
  item.leaf = true;
  list.FindFileFirstIndex(file);
  list.AppendItem(file, 0, item);
  // With the content file deleted, the item's range 0 to 100 cannot be read, and the failure has
  // to reach the caller as MessageFileError.
  std::remove(file.location.NativePath().c_str());
  RelevanceResult result;
  EXPECT_THROW(EvaluateRelevantMessage(result, 0, list.At(0)), MessageFileError);
}

TEST_F(RelevantMessageTest, VerifyingOneItemByIdStoresItsOutcome) {
  AdviceList& list = AdviceList::Instance();
  const std::uint32_t relevant = Load("", "", NotationFlags::StateLoaded);
  const std::uint32_t notRelevant = Load("", "x-relevant-when: false\r\n", NotationFlags::StateLoaded);
  // The two loads fill indexes 0 to 3, container before part each time, so Count() is 4. That
  // count is the answer when no item was evaluated: for id 0, for an unknown site and for a
  // container's id.
  struct Case {
    const char* site;
    std::uint64_t id;
    std::uint32_t answer;
  } cases[] = {
      {"lab", list.At(relevant).itemId, relevant},
      {"lab", list.At(notRelevant).itemId, notRelevant},
      {"lab", 0, list.Count()},
      {"unknown", list.At(relevant).itemId, list.Count()},
      {"lab", list.At(relevant - 1).itemId, list.Count()},  // the file's container is not evaluated alone
  };
  for (const Case& c : cases) EXPECT_EQ(list.EvaluateTarnelRelevance(UText(c.site), c.id), c.answer) << c.id;
  EXPECT_TRUE(list.At(relevant).flags & NotationFlags::Relevant);
  EXPECT_FALSE(list.At(notRelevant).flags & NotationFlags::Relevant);
  EXPECT_EQ(hooks.queued, std::vector<std::uint32_t>{relevant}) << "the newly relevant leaf goes to the actions";

  // A content file that fails as it is read leaves the list.
  MessageFile& file = *list.At(notRelevant).file;
  // Copied now because the entry leaves the list below, and the log line is still checked against
  // this id.
  const std::uint64_t id = list.At(notRelevant).itemId;
  // Closing the file makes the next read open it again, which fails while no descriptor is left.
  // Its two entries then leave the list, so the answer 2 is the new Count().
  file.RealClose();
  {
    // The scope ends before the log is read, since that read needs a descriptor too.
    const TestPeer::NoDescriptorsLeft full;
  ASSERT_TRUE(full.Made());
    EXPECT_EQ(list.EvaluateTarnelRelevance(UText("lab"), id), 2u);
  }
  EXPECT_EQ(list.Count(), 2u);
  EXPECT_NE(CoreTests::ReadFile(CoreTests::TodaysLogPath())
                .find("AdviceList::EvaluateTarnelRelevance Problematic file " + file.fileName + " tarnel " +
                      std::to_string(id)),
            std::string::npos);
}

TEST_F(RelevantMessageTest, TheTarnelInspectorsEnumerateRelevantItemsWithTheirHeaders) {
  AdviceList& list = AdviceList::Instance();
  const std::uint32_t relevant = Load("", "Subject: wanted\r\n", NotationFlags::StateLoaded);
  Load("", "x-relevant-when: false\r\n", NotationFlags::StateLoaded);
  list.EvaluateTarnelRelevance(UText("lab"), list.At(relevant).itemId);
  AdviceListItemSource source;
  TarnelCursor cursor;
  cursor.site = site;
  cursor.index = 0;
  ASSERT_TRUE(NextSiteTarnel(&source, site, &cursor, true, false));
  EXPECT_EQ(cursor.index, static_cast<std::int32_t>(relevant));
  ASSERT_TRUE(TarnelMessageSize(&source, &cursor));
  // The size is asked for first so that the caller can provide the buffer. Here it is 36 + 17 + 2
  // = 55 bytes: two header lines and the closing blank line, without the body.
  std::string headers(static_cast<std::size_t>(cursor.size), '\0');
  cursor.buffer = headers.data();
  ASSERT_TRUE(ReadTarnelMessage(&source, &cursor));
  EXPECT_EQ(headers, "Content-Type: application/x-tarnel\r\nSubject: wanted\r\n\r\n");
  ++cursor.index;
  EXPECT_FALSE(NextSiteTarnel(&source, site, &cursor, true, false)) << "the other item is not relevant";
}

TEST_F(RelevantMessageTest, MergedItemsTakeTheirOldNotationsAndTheirKind) {
  AdviceList& list = AdviceList::Instance();
  MessageFile& file = AddFile("merged.fxf", "x");
  // The old notations: item 900 relevant with an action under way.
  NotationRecord old;
  // The old record has the range 1 to 9, while the new item starts at 20 under the same id, so the
  // checks below can tell old values from new ones.
  old.Init(900, NotationFlags::Leaf | NotationFlags::Relevant | NotationFlags::HasBeenRelevant | NotationFlags::Read,
           1, 9, 0);
  old.actionState = 0x11;
  file.GetNotationFile().Write(old, 0);

  NotationHolder holder;
  holder.Open(file);
  list.FindFileFirstIndex(file);
  AdviceList::NewItem item;
  item.start = 20;
  item.end = 21;
  item.leaf = true;
  item.urgent = true;
  item.id = 900;
  list.AppendItem(file, 0, item);
  AdviceList::MergedItem merged;
  merged.actionPart = true;
  merged.endOffset = 40;
  // The old flags Relevant, HasBeenRelevant and Read survive the update, while the range becomes
  // the new one, its end moved from 21 to merged.endOffset, 40.
  list.UpdateItemFromNotation(holder, 0, merged);
  holder.MarkCommit();

  const AdviceItem& updated = list.At(0);
  EXPECT_EQ(updated.rangeEnd, 40u);
  EXPECT_EQ(updated.flags, NotationFlags::Leaf | 0x80 | NotationFlags::Relevant | NotationFlags::HasBeenRelevant |
                               NotationFlags::Read | NotationFlags::StateLoaded);
  NotationHandle handle(list.At(0));
  EXPECT_EQ(handle.Get().actionState, 0x11) << "the action kind bit was there already";
  EXPECT_EQ(handle.Get().rangeStart, 20u) << "the new range";
  EXPECT_EQ(hooks.queued, std::vector<std::uint32_t>{0}) << "a relevant leaf goes to the actions";
}

TEST_F(RelevantMessageTest, VerifyingByIdReportsTheActionSettings) {
  AdviceList& list = AdviceList::Instance();
  const std::uint32_t index = Load("",
                                   "x-success-criteria: RunToCompletion\r\nx-group-error-policy: AbortOnError\r\n"
                                   "action-try-delay: 1 hour\r\n",
                                   NotationFlags::StateLoaded);
  const std::uint32_t unloaded = Load("", "", 0);
  struct Case {
    std::uint64_t id;
    bool run, keepGoing, delay;
  } cases[] = {{list.At(index).itemId, true, false, true}, {list.At(unloaded).itemId, false, false, false}, {0, false, false, false}};
  for (const Case& c : cases) {
    // All three start as true, so a false answer must have been written by the call, even for an
    // id that is not found.
    bool run = true, keepGoing = true, delay = true;
    list.EvaluateTarnelRelevanceById(site, c.id, run, keepGoing, delay);
    EXPECT_EQ(run, c.run) << c.id;
    EXPECT_EQ(keepGoing, c.keepGoing) << c.id;
    EXPECT_EQ(delay, c.delay) << c.id;
  }
}

TEST_F(RelevantMessageTest, AKeptStampIsReusedUntilTheStampsAreReset) {
  AdviceList& list = AdviceList::Instance();
  const std::uint32_t index = Load("", "x-relevant-when: 2 > 1\r\n", 0);
  AdviceItem& item = list.At(index);
  RelevanceResult first;
  EvaluateRelevantMessage(first, index, item);
  EXPECT_TRUE(first.relevant);
  EXPECT_FALSE(first.reused) << "an item without a stamp is evaluated in full";
  // The four words are copied for the comparisons below; {0, 1, 1, 1} is what an item holds while
  // it has no stamp.
  const std::vector<std::uint32_t> stamp(first.stamp, first.stamp + 4);
  ASSERT_NE(stamp, (std::vector<std::uint32_t>{0, 1, 1, 1}));
  // Storing the result puts the stamp into the item, where the second evaluation finds it and
  // reuses the outcome.
  list.UpdateItemRelevance(item, index, first, false);
  EXPECT_EQ(std::vector<std::uint32_t>(item.relevanceStamp, item.relevanceStamp + 4), stamp);

  RelevanceResult second;
  EvaluateRelevantMessage(second, index, item);
  EXPECT_TRUE(second.reused);
  EXPECT_TRUE(second.relevant);
  EXPECT_EQ(std::vector<std::uint32_t>(second.stamp, second.stamp + 4), stamp);

  // The reset covers the container as well as the part, and the next evaluation runs in full
  // again.
  list.ResetItemStamps();
  for (std::uint32_t i = 0; i < list.Count(); ++i)
    EXPECT_EQ(std::vector<std::uint32_t>(list.At(i).relevanceStamp, list.At(i).relevanceStamp + 4),
              (std::vector<std::uint32_t>{0, 1, 1, 1}))
        << i;
  RelevanceResult third;
  EvaluateRelevantMessage(third, index, item);
  EXPECT_FALSE(third.reused);
  EXPECT_TRUE(third.relevant);
}

TEST_F(RelevantMessageTest, AnInterruptedExpressionIsLoggedAsTakingTooLong) {
  const std::uint32_t index = Load("", "x-relevant-when: content test interrupted value\r\n", 0);
  AdviceItem& item = AdviceList::Instance().At(index);
  RelevanceResult result;
  try {
    EvaluateRelevantMessage(result, index, item);
    // The interruption must come out as an exception; a normal return is a failure even if the log
    // line was written.
    ADD_FAILURE() << "the interruption did not reach the caller";
  } catch (const ControlAction& e) {
    EXPECT_EQ(e.Code(), ControlAction::kInterruptEvaluation);
  }
  const std::string expected = "RelevantMessage: expression taking too long, file '" + item.file->fileName +
                               "', tarnel id " + std::to_string(item.itemId);
  EXPECT_NE(CoreTests::ReadFile(CoreTests::TodaysLogPath()).find(expected), std::string::npos) << expected;
  // Verifying the item drops the interruption and verifies nothing.
  const std::uint64_t id = item.itemId;
  // Here the exception does not come out: the answer is Count(), the same as for an item that is
  // not found.
  EXPECT_EQ(AdviceList::Instance().EvaluateTarnelRelevance(UText("lab"), id), AdviceList::Instance().Count());
}
