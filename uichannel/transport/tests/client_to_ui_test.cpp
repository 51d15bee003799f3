#include "uichannel/transport/client_to_ui.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/system/tests/scratch_tree.h"
#include "testsupport/peer.h"

namespace {

using namespace ClientToUI;

std::string Text(const Document& document) { return std::string(document.begin(), document.end()); }

// What xmllint's XPath makes of the document, without the line break it adds.
std::string XPath(const Document& document, const std::string& expression) {
  std::string out = TestPeer::RunWithInputFile("xmllint --xpath '" + expression + "' \"$IN\" 2>&1", Text(document));
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::vector<std::string> ChildNames(const Document& document, const std::string& parent) {
  const std::string out = TestPeer::RunWithInputFile(
      "python3 -c \"import sys,xml.etree.ElementTree as E; r=E.parse(sys.argv[1]).getroot(); "
      "[print(c.tag) for c in r.find('" + parent + "')]\" \"$IN\"",
      Text(document));
  std::vector<std::string> names;
  std::size_t at = 0;
  while (at < out.size()) {
    const std::size_t end = out.find('\n', at);
    names.push_back(out.substr(at, end - at));
    at = end + 1;
  }
  return names;
}

TEST(ClientToUIDocuments, RemoveRequestForAllIsTheDeclarationAndThreeChildren) {
  const Document document = BuildRemoveRequest({7, RemoveType::kAll, true});
  EXPECT_TRUE(Text(document).starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
  EXPECT_TRUE(Text(document).ends_with("</ClientToUI>\n"));
  EXPECT_EQ(ChildNames(document, "RemoveRequest"), (std::vector<std::string>{"RemoveType", "ID", "Deleted"}));
  EXPECT_EQ(XPath(document, "concat(/ClientToUI/RemoveRequest/RemoveType, \"|\", /ClientToUI/RemoveRequest/ID, \"|\", "
                            "/ClientToUI/RemoveRequest/Deleted)"),
            "All|7|true");

  const struct {
    std::uint32_t type;
    const char* text;
  } types[] = {{RemoveType::kAction, "Action"}, {RemoveType::kOffer, "Offer"}, {RemoveType::kMessage, "Message"}};
  for (const auto& type : types)
    EXPECT_EQ(XPath(BuildRemoveRequest({1, type.type, false}), "string(//RemoveType)"), type.text);
  EXPECT_EQ(ChildNames(BuildRemoveRequest({1, 4, false}), "RemoveRequest"),
            (std::vector<std::string>{"ID", "Deleted"}))
      << "an unknown type leaves the element out";
}

TEST(ClientToUIDocuments, TextsGoIntoOneCDATASectionOnlyWhenTheyCan) {
  const struct {
    std::string title;
    bool section;
  } cases[] = {
      {"a < b", true},
      {"x & y > z", true},
      {"a ]]> & b", false},
      {"plain title", false},
      {"two\nlines\r", false},
  };
  for (const auto& c : cases) {
    ActionRequestRecord record;
    record.title = c.title;
    const Document document = BuildActionRequest(record);
    EXPECT_EQ(Text(document).find("<![CDATA[") != std::string::npos, c.section) << c.title;
    EXPECT_EQ(XPath(document, "string(/ClientToUI/ActionRequest/Title)"), c.title) << c.title;
  }
  ActionRequestRecord record;
  record.title = "two\nlines";
  EXPECT_NE(Text(BuildActionRequest(record)).find("two&#xa;lines"), std::string::npos);
}

TEST(ClientToUIDocuments, ActionRequestLeavesOutWhatIsAbsent) {
  ActionRequestRecord bare;
  bare.id = 42;
  bare.title = "T";
  bare.shortDescription = "S";
  const Document document = BuildActionRequest(bare);
  EXPECT_EQ(ChildNames(document, "ActionRequest"),
            (std::vector<std::string>{"ShortDescription", "ID", "Title", "Cancellable", "Restart", "Shutdown",
                                      "IncludedCommand", "ForceRun", "RequestSave", "UseCannedStrings", "ContentID",
                                      "SiteURL", "ActionTags"}));
  EXPECT_EQ(XPath(document, "count(/ClientToUI/ActionRequest/ActionTags/node())"), "0");

  ActionRequestRecord full = bare;
  full.preActionMessage = "before";
  full.deadline = DateTime::FromMicroseconds(0, ZoneOffset{});
  full.preview = "<p>look</p>";
  full.sourceActionTitle = "source";
  full.metaData = "";
  full.restart = true;
  full.contentId = 18446744073709551615u;
  full.actionTags = {"one", "two"};
  const Document all = BuildActionRequest(full);
  EXPECT_EQ(ChildNames(all, "ActionRequest"),
            (std::vector<std::string>{"PreActionMessage", "Deadline", "ShortDescription", "Preview", "ID", "Title",
                                      "Cancellable", "Restart", "Shutdown", "IncludedCommand", "ForceRun",
                                      "RequestSave", "UseCannedStrings", "SourceActionTitle", "MetaData",
                                      "ContentID", "SiteURL", "ActionTags"}));
  EXPECT_EQ(XPath(all, "string(//Deadline)"), "Thu, 01 Jan 1970 00:00:00 +0000");
  EXPECT_EQ(XPath(all, "string(//Preview)"), "<p>look</p>");
  EXPECT_EQ(XPath(all, "concat(//Restart, \"|\", //Shutdown, \"|\", //ContentID)"), "true|false|18446744073709551615");
  EXPECT_EQ(XPath(all, "concat(//ActionTags/Tag[1], \"|\", //ActionTags/Tag[2])"), "one|two");
}

TEST(ClientToUIDocuments, MessageTimeoutIsADurationOnlyWhenSet) {
  MessageRecord record;
  record.title = "Done";
  record.id = 9;
  EXPECT_EQ(ChildNames(BuildMessageRequest(record), "MessageRequest"),
            (std::vector<std::string>{"IsCompletionMessage", "Title", "Message", "ID", "ActionState"}));
  record.timeout = 90'000'000;
  const Document document = BuildMessageRequest(record);
  EXPECT_EQ(ChildNames(document, "MessageRequest")[1], "Timeout");
  EXPECT_EQ(XPath(document, "string(//Timeout)"), "PT1M30S");
}

TEST(ClientToUIDocuments, NumbersDatesAndEmptyElements) {
  const struct {
    Document document;
    std::string expression, expected;
  } cases[] = {
      {BuildTrayModeMessage(-1), "string(/ClientToUI/TrayModeMessage/Mode)", "4294967295"},
      {BuildBalloonModeMessage(2), "string(/ClientToUI/BalloonModeMessage/Mode)", "2"},
      {BuildOfferAvailable(OfferRecord{}), "string(/ClientToUI/OfferAvailable/ActionIssueDate)",
       "Thu, 01 Jan 1970 00:00:00 +0000"},
      {BuildProgressNotification(ProgressRecord{}), "count(/ClientToUI/ProgressNotification/Status/node())", "0"},
      {BuildProgressNotification(ProgressRecord{}), "count(/ClientToUI/ProgressNotification/*)", "3"},
      {BuildQuietModeEnd(), "count(/ClientToUI/QuietModeEnd/node())", "0"},
      {BuildPowerSaveModeStart(), "name(/ClientToUI/*)", "PowerSaveModeStart"},
      {BuildMainDialogEnable(true), "string(/ClientToUI/MainDialogEnable/Enabled)", "true"},
      {BuildActionRunningTopmost(false), "string(/ClientToUI/ActionRunningTopmost/Enabled)", "false"},
      {BuildUpdatePowerHistoryIdleThreshold(600'000'000), "string(//Threshold)", "PT10M"},
      {BuildStartingDownload(5), "string(/ClientToUI/StartingDownload/ID)", "5"},
  };
  for (const auto& c : cases) EXPECT_EQ(XPath(c.document, c.expression), c.expected) << c.expression;

  ProgressRecord progress;
  progress.progressId = {12, 3};
  progress.status.bytesToDownload = 100;
  progress.status.actionStateString = "Running";
  progress.noUI = true;
  const Document document = BuildProgressNotification(progress);
  EXPECT_EQ(ChildNames(document, "ProgressNotification"),
            (std::vector<std::string>{"ProgressID", "IsOffer", "Status", "NoUI"}));
  EXPECT_EQ(ChildNames(document, "ProgressNotification/Status"),
            (std::vector<std::string>{"BytesToDownload", "ActionStateString"}));
  EXPECT_EQ(XPath(document, "concat(//ProgressID/ID, \"/\", //ProgressID/TryCount)"), "12/3");
}

TEST(ClientToUIDocuments, InitializationInfoCarriesEveryFileAndTheSettings) {
  ScratchTree tree;
  const std::string bytes[] = {std::string("icon\0bytes", 10), std::string(200, 'x'), ""};
  SupportFileSources top, sub;
  top.push_back({FileLocation(tree.Write("a.ico", bytes[0])), FileName::FromText(UText("_clientui.ico")), {}});
  top.push_back({FileLocation(tree.Write("b.xlat", bytes[1])), FileName::FromText(UText("_brand.xlat")), {}});
  sub.push_back({FileLocation(tree.Write("c.html", bytes[2])), FileName::FromText(UText("page.html")),
                 FileName::FromText(UText("pages"))});
  UISettings settings;
  settings.trayMode = -1;
  settings.initialUITab = "";
  const InitializationInfo info(top, sub, FileLocation(tree.At("")), UText("ClientUI"), settings);
  const Document document = BuildInitializationInfo(info);

  EXPECT_EQ(XPath(document, "string(/ClientToUI/InitializationInfo/BaseDirectory)"), tree.At("ClientUI"));
  EXPECT_EQ(XPath(document, "count(/ClientToUI/InitializationInfo/SupportFiles)"), "3");
  const char* names[] = {"_clientui.ico", "_brand.xlat", "page.html"};
  const char* folders[] = {"", "", "pages"};
  for (int i = 0; i < 3; ++i) {
    const std::string at = "/ClientToUI/InitializationInfo/SupportFiles[" + std::to_string(i + 1) + "]";
    EXPECT_EQ(XPath(document, "concat(" + at + "/FileName, \"|\", " + at + "/SubFolder)"),
              std::string(names[i]) + "|" + folders[i]);
    const std::string content = XPath(document, "string(" + at + "/Content)");
    const std::string decoded = TestPeer::RunWithStdin("python3 -c \"import base64,sys; "
                                                       "sys.stdout.buffer.write(base64.b64decode(sys.stdin.read()))\"",
                                                       content);
    EXPECT_EQ(decoded, bytes[i]) << names[i];
  }
  EXPECT_EQ(ChildNames(document, "InitializationInfo/InitialUISettings"),
            (std::vector<std::string>{"RemindInterval", "HistoryMode", "TechHistoryMode", "MaxHistoryAge",
                                      "MaxTechHistoryAge", "BalloonMode", "TrayMode", "HasMainDialog", "AllowSnooze",
                                      "AlwaysTopmost", "DisplaySingleActionSummary", "UseLocale", "IdleThreshold",
                                      "UseActivityTracking", "ActionRunningTray", "InitialTabID", "HideProgressTab",
                                      "MainDialogMinWidth", "MainDialogMinHeight", "PersistRunningMessage",
                                      "TopmostRunningMessage", "SSAv2Mode", "SSAv3Enable"}));
  EXPECT_EQ(XPath(document, "concat(//RemindInterval, \"|\", //TrayMode, \"|\", //MaxHistoryAge, \"|\", "
                            "//MainDialogMinWidth)"),
            "PT30M|4294967295|P30D|800");
}

}  // namespace
