#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "clientui/agent_messages.h"
#include "platform/exceptions/numeral_failures.h"
#include "relevance/datetime/time_parser.h"
#include "xml/xml_document_parser.h"

namespace {

std::unique_ptr<XMLElement> Parse(const std::string& document) { return ParseXMLDocument(UText(document)); }

std::string Action(const std::string& children) { return "<ActionRequest>" + children + "</ActionRequest>"; }

enum class Outcome { Read, NumeralTooLarge, NotANumeral, NoTimeZone };

struct ActionCase {
  const char* what;
  std::string document;
  Outcome outcome;
  std::function<void(const ActionRequestRecord&)> check;
};

TEST(AgentMessageReaders, ActionRequestDocumentsGiveRecords) {
  const ActionCase cases[] = {
      {"false and 0 read false", Action("<Cancellable>false</Cancellable><Restart>0</Restart>"), Outcome::Read,
       [](const ActionRequestRecord& r) {
         EXPECT_FALSE(r.cancellable);
         EXPECT_FALSE(r.restart);
       }},
      {"empty and FALSE read true", Action("<Cancellable></Cancellable><Shutdown>FALSE</Shutdown><ForceRun>true</ForceRun>"),
       Outcome::Read,
       [](const ActionRequestRecord& r) {
         EXPECT_TRUE(r.cancellable);
         EXPECT_TRUE(r.shutdown);
         EXPECT_TRUE(r.forceRun);
         EXPECT_FALSE(r.requestSave);
       }},
      {"last child wins", Action("<ID>7</ID><Title>a</Title><ID>18446744073709551615</ID><Title>b</Title>"),
       Outcome::Read,
       [](const ActionRequestRecord& r) {
         EXPECT_EQ(r.id, 18446744073709551615u);
         EXPECT_EQ(r.title, "b");
       }},
      {"no deadline stays empty, texts copied",
       Action("<ShortDescription>s &amp; t</ShortDescription><Preview>p</Preview><MetaData></MetaData><SiteURL>u</SiteURL>"
              "<ContentID>9</ContentID><Other>x</Other>"),
       Outcome::Read,
       [](const ActionRequestRecord& r) {
         EXPECT_FALSE(r.deadline);
         EXPECT_EQ(r.shortDescription, "s & t");
         EXPECT_EQ(r.preview, std::optional<std::string>("p"));
         EXPECT_EQ(r.metaData, std::optional<std::string>(""));
         EXPECT_FALSE(r.sourceActionTitle);
         EXPECT_EQ(r.siteURL, "u");
         EXPECT_EQ(r.contentID, 9u);
       }},
      {"deadline with zone", Action("<Deadline>Sun, 06 Nov 1994 08:49:37 +0200</Deadline>"), Outcome::Read,
       [](const ActionRequestRecord& r) {
         ASSERT_TRUE(r.deadline);
         const DateTime expected = ParseTimeWithZone(UText("Sun, 06 Nov 1994 08:49:37 +0200"));
         EXPECT_TRUE(r.deadline->Equals(expected));
         EXPECT_EQ(r.deadline->time.hour, 8);
         EXPECT_EQ(r.deadline->zone.seconds, 7200);
       }},
      {"deadline without zone stops after PreActionMessage",
       Action("<ID>5</ID><PreActionMessage>pre</PreActionMessage><Deadline>Sun, 06 Nov 1994 08:49:37</Deadline>"
              "<ShortDescription>s</ShortDescription>"),
       Outcome::NoTimeZone,
       [](const ActionRequestRecord& r) {
         EXPECT_EQ(r.preActionMessage, std::optional<std::string>("pre"));
         EXPECT_TRUE(r.shortDescription.empty());
         EXPECT_EQ(r.id, 0u);
       }},
      {"id beyond 64 bits", Action("<ID>18446744073709551616</ID>"), Outcome::NumeralTooLarge, nullptr},
      {"id not a numeral", Action("<Title>t</Title><ID>12a</ID>"), Outcome::NotANumeral,
       [](const ActionRequestRecord& r) { EXPECT_TRUE(r.title.empty()); }},
      {"two ActionTags add up",
       Action("<ActionTags><Tag>a</Tag><Other></Other><Tag>b</Tag></ActionTags><ID>1</ID>"
              "<ActionTags><Tag>c</Tag><Tag>d</Tag></ActionTags>"),
       Outcome::Read,
       [](const ActionRequestRecord& r) { EXPECT_EQ(r.actionTags, (std::vector<std::string>{"a", "b", "c", "d"})); }},
  };
  for (const ActionCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto element = Parse(c.document);
    ActionRequestRecord record;
    switch (c.outcome) {
      case Outcome::Read: ReadActionRequest(*element, record); break;
      case Outcome::NumeralTooLarge: EXPECT_THROW(ReadActionRequest(*element, record), NumeralTooLarge); break;
      case Outcome::NotANumeral: EXPECT_THROW(ReadActionRequest(*element, record), NotANumeral); break;
      case Outcome::NoTimeZone: EXPECT_THROW(ReadActionRequest(*element, record), NoTimeZone); break;
    }
    if (c.check) c.check(record);
  }
}

TEST(AgentMessageReaders, UnsignedFieldsStopAtThirtyTwoBits) {
  const auto element = Parse("<S><HistoryMode>4294967295</HistoryMode><Big>4294967296</Big></S>");
  std::uint32_t value = 1;
  ReadChildUInt32(*element, "HistoryMode", value);
  EXPECT_EQ(value, 4294967295u);
  EXPECT_THROW(ReadChildUInt32(*element, "Big", value), NumeralTooLarge);
  EXPECT_EQ(value, 4294967295u);
  ReadChildUInt32(*element, "Missing", value);
  EXPECT_EQ(value, 4294967295u);
}

TEST(AgentMessageReaders, MessageRequestsGiveRecords) {
  {
    const auto element = Parse(
        "<MessageRequest><IsCompletionMessage>0</IsCompletionMessage><Timeout>PT1M30S</Timeout><Title>t</Title>"
        "<Message>m</Message><ID>3</ID><ActionState>running</ActionState></MessageRequest>");
    MessageRequestRecord record;
    record.isCompletionMessage = true;
    ReadMessageRequest(*element, record);
    EXPECT_FALSE(record.isCompletionMessage);
    EXPECT_EQ(record.timeout, std::optional<std::int64_t>(90'000'000));
    EXPECT_EQ(record.title, "t");
    EXPECT_EQ(record.message, "m");
    EXPECT_EQ(record.id, 3u);
    EXPECT_EQ(record.actionState, "running");
  }
  {
    MessageRequestRecord record;
    record.timeout = 5;
    ReadMessageRequest(*Parse("<MessageRequest></MessageRequest>"), record);
    EXPECT_FALSE(record.timeout);
  }
}

}  // namespace

namespace {

TEST(AgentMessageReaders, InitializationInfoDocumentsGiveRecords) {
  {
    InitializationInfoRecord record;
    ReadInitializationInfo(*Parse("<InitializationInfo><Other>x</Other></InitializationInfo>"), record);
    EXPECT_TRUE(record.supportFiles.empty());
    EXPECT_TRUE(record.baseDirectory.IsEmpty());
    const InitialUISettingsRecord& s = record.initialUISettings;
    EXPECT_EQ(s.balloonMode, 1u);
    EXPECT_EQ(s.trayMode, 2u);
    EXPECT_TRUE(s.hasMainDialog && s.allowSnooze && s.displaySingleActionSummary);
    EXPECT_FALSE(s.alwaysTopmost);
    EXPECT_FALSE(s.remindTime || s.maxHistoryAge || s.maxTechHistoryAge || s.initialTabID || s.selfServiceApp);
  }
  InitializationInfoRecord record;
  ReadInitializationInfo(
      *Parse("<InitializationInfo><BaseDirectory>/a</BaseDirectory><BaseDirectory>/var/ui/</BaseDirectory>"
             "<SupportFiles><FileName>one.png</FileName><SubFolder>img</SubFolder><Content>QUJD</Content></SupportFiles>"
             "<SupportFiles><FileName>two</FileName></SupportFiles>"
             "<SupportFiles><Content>eA==</Content><FileName>three</FileName></SupportFiles>"
             "<InitialUISettings><RemindInterval>PT15M</RemindInterval><BalloonMode>0</BalloonMode>"
             "<HasMainDialog>false</HasMainDialog><HistoryMode>4294967295</HistoryMode>"
             "<MaxHistoryAge>P1D</MaxHistoryAge><InitialTabID>tab</InitialTabID><SSAv2Mode>2</SSAv2Mode>"
             "<SSAv3Enable>true</SSAv3Enable><IdleThreshold>PT30S</IdleThreshold></InitialUISettings>"
             "</InitializationInfo>"),
      record);
  EXPECT_EQ(record.baseDirectory.Text(), "/var/ui");
  ASSERT_EQ(record.supportFiles.size(), 3u);
  EXPECT_EQ(record.supportFiles[0].fileName, "one.png");
  EXPECT_EQ(record.supportFiles[0].subFolder, "img");
  EXPECT_EQ(record.supportFiles[0].content, "QUJD");
  EXPECT_EQ(record.supportFiles[1].fileName, "two");
  EXPECT_TRUE(record.supportFiles[1].content.empty());
  EXPECT_EQ(record.supportFiles[2].fileName, "three");
  const InitialUISettingsRecord& s = record.initialUISettings;
  EXPECT_EQ(s.remindInterval, 900'000'000);
  EXPECT_EQ(s.balloonMode, 0u);
  EXPECT_EQ(s.trayMode, 2u);
  EXPECT_FALSE(s.hasMainDialog);
  EXPECT_EQ(s.historyMode, 4294967295u);
  EXPECT_EQ(s.maxHistoryAge, std::optional<std::int64_t>(86'400'000'000));
  EXPECT_EQ(s.initialTabID, std::optional<std::string>("tab"));
  EXPECT_EQ(s.ssaV2Mode, 2u);
  EXPECT_TRUE(s.ssaV3Enable);
  EXPECT_EQ(s.idleThreshold, 30'000'000);

  // A failing field leaves the ones before it read and the rest as they were.
  InitialUISettingsRecord partial;
  EXPECT_THROW(ReadInitialUISettings(*Parse("<S><TrayMode>5</TrayMode><RemindInterval>PT1S</RemindInterval>"
                                            "<HistoryMode>4294967296</HistoryMode></S>"),
                                     partial),
               NumeralTooLarge);
  EXPECT_EQ(partial.remindInterval, 1'000'000);
  EXPECT_EQ(partial.trayMode, 2u);
}

}  // namespace
