/*
 * Feeds short messages through a LineMaker and a MessageMaker into RelevantMessageFields and
 * checks what the headers leave there. One test follows how a classification header assigns later
 * expressions to a kind, the other how text is cut to a limit and how integers and delays are
 * read.
 */
#include "sites/content/relevant_message_fields.h"

#include <gtest/gtest.h>

#include "data/streams/line_maker.h"
#include "data/streams/message_maker.h"

namespace {

struct Read {
  RelevanceResult result;
  // Declared after result because it is constructed from it, and members are built in declaration
  // order.
  RelevantMessageFields fields{nullptr, result};

  explicit Read(const std::string& message) {
    MessageMaker maker(fields);
    LineMaker lines(maker);
    lines.Begin();
    lines.Receive(UText(message));
    lines.End();
  }
  bool Holds(RelevantMessageFields::Kind kind) {
    fields.Guard(kind).Finish();
    return fields.Guard(kind).IsRelevant();
  }
};

}  // namespace

TEST(RelevantMessageFields, ClassificationSwitchesTheKindOfLaterExpressions) {
  // Targeting receives false and then true and still fails, so a later true does not make up for
  // an earlier false. The x-failed-when line reaches Failure without changing the current kind,
  // which stays Applicability.
  Read read(
      "x-relevant-when: true\r\n"
      "x-classify-subsequent-relevance: Targeting\r\n"
      "x-relevant-when: false\r\n"
      "x-relevant-when: true\r\n"
      "x-classify-subsequent-relevance: Bogus\r\n"
      "x-relevant-when: true\r\n"
      "x-classify-subsequent-relevance: Applicability\r\n"
      "x-relevant-when: 1 = 1\r\n"
      "x-failed-when: false\r\n"
      "\r\nbody\r\n");
  EXPECT_EQ(read.fields.CurrentKind(), RelevantMessageFields::Applicability);
  EXPECT_TRUE(read.fields.TargetingReceived());
  EXPECT_FALSE(read.fields.ExpirationReceived());
  EXPECT_TRUE(read.fields.FailureReceived());
  EXPECT_FALSE(read.fields.FailureClassified()) << "x-failed-when is not a classified failure";
  EXPECT_FALSE(read.Holds(RelevantMessageFields::Targeting)) << "every targeting expression must hold";
  EXPECT_TRUE(read.Holds(RelevantMessageFields::Applicability));
  EXPECT_FALSE(read.Holds(RelevantMessageFields::Failure));
  EXPECT_FALSE(read.result.continueReading) << "the body is not read";
  EXPECT_GT(read.result.bodyPosition, 0u);
}

TEST(RelevantMessageFields, ValuesAreCutToTheirBuffersAndIntegersMustBeWhole) {
  // At 1100 characters the text exceeds the largest limit, 1024, so each long value is cut, while
  // the short site context keeps its 3 characters.
  const std::string longText(1100, 'x');
  struct Case {
    std::string header;
    std::size_t length;
    UText (RelevantMessageFields::*field)() const;
  } texts[] = {
      {"x-action-component-type: " + longText, 32, &RelevantMessageFields::ComponentType},
      {"x-success-criteria: " + longText, 32, &RelevantMessageFields::SuccessCriteria},
      {"x-report-criteria: " + longText, 32, &RelevantMessageFields::ReportCriteria},
      {"x-group-error-policy: " + longText, 32, &RelevantMessageFields::GroupErrorPolicy},
      {"action-end-time: " + longText, 31, &RelevantMessageFields::ActionEndTime},
      {"site-context: " + longText, 1024, &RelevantMessageFields::SiteContext},
      {"site-context: lab", 3, &RelevantMessageFields::SiteContext},
  };
  for (const Case& c : texts) {
    Read read(c.header + "\r\n\r\n");
    EXPECT_EQ((read.fields.*(c.field))().Length(), c.length) << c.header.substr(0, 30);
  }

  // Blanks are dropped even between digits, so " 1 2\t" gives 12, while a stray letter makes the
  // whole value 0. The largest value kept is 4294967295; one more gives 0.
  struct Number {
    const char* value;
    std::uint32_t expected;
  } numbers[] = {{"12", 12}, {" 1 2\t", 12}, {"12x", 0}, {"4294967296", 0}, {"4294967295", 4294967295u}};
  for (const Number& n : numbers) {
    Read read(std::string("action-try-limit: ") + n.value + "\r\nx-offer: " + n.value + "\r\n\r\n");
    EXPECT_EQ(read.fields.TryLimit(), n.expected) << n.value;
    EXPECT_EQ(read.fields.Offer(), n.expected) << n.value;
  }
  Read delay("action-try-delay: 2 hours\r\naction-use-utc: 1\r\naction-retry-limit: 3\r\n\r\n");
  // Two hours are 7200 seconds, held as 7,200,000,000 microseconds.
  EXPECT_EQ(delay.fields.RetryDelay(), 7200ll * 1000000);
  EXPECT_EQ(delay.fields.UseUTC(), 1u);
  EXPECT_EQ(delay.fields.RetryLimit(), 3u);
}
