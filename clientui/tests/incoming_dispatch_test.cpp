#include "clientui/incoming_dispatch.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "clientui/tests/client_test_support.h"
#include "clientui/ui_support.h"
#include "data/system/tests/scratch_tree.h"
#include "testsupport/peer.h"
#include "uichannel/transport/client_to_ui.h"

namespace {

// A file that cannot be opened also gives an empty string, so a test for an empty file must check
// that it exists as well.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Keeps the order of the state's list and any repeated IDs, both of which the tests compare.
std::vector<std::uint64_t> PendingIds() {
  std::vector<std::uint64_t> ids;
  for (const ActionRequestRecord& request : TheClientUIState().pendingRequests) ids.push_back(request.id);
  return ids;
}

// The agent's own document for a base folder and these files (name, bytes).
std::string InitializationDocument(const ScratchTree& tree, const std::string& base,
                                   const std::vector<std::pair<std::string, std::string>>& files, bool useLocale) {
  SupportFileSources sources;
  // The sources are stored under their index and not under the announced name, since some tests
  // announce names such as "../x" that must not steer where this helper writes.
  for (std::size_t i = 0; i < files.size(); ++i)
    sources.push_back({FileLocation(tree.Write("source/" + std::to_string(i), files[i].second)),
                       FileName::FromText(UText(files[i].first)), {}});
  UISettings settings;
  settings.localeEnable = useLocale;
  // 900'000'000 microseconds are 15 minutes. The settings are fixed so that a test can look for
  // these same values in the client state afterwards.
  settings.remindInterval = 900'000'000;
  settings.allowSnooze = false;
  settings.persistRunningMessage = true;
  const InitializationInfo info(sources, {}, UText(base), settings);
  const ClientToUI::Document document = ClientToUI::BuildInitializationInfo(info);
  return std::string(document.begin(), document.end());
}

class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset comes first because it also clears the windows; the other way round, the recorder
    // would be taken off again.
    ResetClient();
    SetClientWindows(&windows);
  }
  void TearDown() override {
    // The client must let go of `windows` before the fixture is destroyed with it. The locale is
    // set back because an initialisation may have changed it for the whole process.
    ResetClient();
    std::setlocale(LC_ALL, "C.UTF-8");
  }
  // Brings the client to the point where requests are dispatched. A failed ASSERT here leaves only
  // this helper; the calling test goes on, with the failure recorded.
  void Initialize() {
    QueueIncoming(InitializationDocument(tree, tree.At("base"), {}, false));
    ProcessIncomingMessages();
    ASSERT_TRUE(InitializationReceived);
  }

  ScratchTree tree;
  RecordingWindows windows;
};

TEST_F(DispatchTest, SupportFilesAreWrittenByteForByteAndTheSettingsTakenOver) {
  // Bytes python's base64 module turns into the text the agent sends, and back.
  const std::string bytes[] = {std::string("\0\xff\x01 binary\n\r", 12), std::string(3000, 'z'), ""};
  const std::string document =
      InitializationDocument(tree, tree.At("base/deeper"), {{"_clientui.ico", bytes[0]}, {"_brand.xlat", bytes[1]},
                                                            {"empty.html", bytes[2]}}, false);
  // Python decodes the document on its own, so a mistake shared by the agent's encoder and the
  // client's decoder would still be noticed. It prints one line of hex per file.
  const std::string content = TestPeer::RunWithInputFile(
      "python3 -c \"import sys,base64,xml.etree.ElementTree as E; r=E.parse(sys.argv[1]).getroot(); "
      "[print(base64.b64decode(c.findtext('Content')).hex()) for c in r.iter('SupportFiles')]\" \"$IN\"",
      document);
  // The empty file decodes to nothing, so its line is just the newline added at the end.
  EXPECT_EQ(content, TestPeer::RunWithInputFile("od -An -tx1 -v \"$IN\" | tr -d ' \\n'; echo", bytes[0]) +
                         TestPeer::RunWithInputFile("od -An -tx1 -v \"$IN\" | tr -d ' \\n'; echo", bytes[1]) + "\n");

  QueueIncoming(document);
  ProcessIncomingMessages();
  ASSERT_TRUE(InitializationReceived);
  // The test never creates "base/deeper", so finding the file shows that the client made the
  // folders too.
  EXPECT_EQ(ReadFile(tree.At("base/deeper/_clientui.ico")), bytes[0]);
  EXPECT_EQ(ReadFile(tree.At("base/deeper/_brand.xlat")), bytes[1]);
  EXPECT_TRUE(std::filesystem::is_regular_file(tree.At("base/deeper/empty.html")));
  EXPECT_EQ(TheClientUIState().remindInterval, 900'000'000);
  EXPECT_FALSE(TheClientUIState().allowSnooze);
  EXPECT_TRUE(TheClientUIState().persistRunningMessage);
  EXPECT_FALSE(TheClientUIState().localeInUse);
}

TEST_F(DispatchTest, ASupportFileNameMustBeOnePlainName) {
  // A name is refused when it holds a slash or is one of the two dot entries, and the refusal
  // takes the whole initialisation with it, not just the one file.
  for (const char* name : {"../x", "sub/x", "..", "."}) {
    ResetClient();
    QueueIncoming(InitializationDocument(tree, tree.At("base"), {{name, "evil"}}, false));
    ProcessIncomingMessages();
    EXPECT_FALSE(InitializationReceived) << name;
  }
  // From the folder "base", the name "../x" would have ended up here, beside it.
  EXPECT_FALSE(std::filesystem::exists(tree.At("x")));
  EXPECT_FALSE(std::filesystem::exists(tree.At("base/sub/x")));
  // A folder taken by a file ends the pass the same way; the client keeps waiting.
  tree.Write("taken", "file");
  // A plain file stands where the base folder should be, so the folder cannot be made.
  QueueIncoming(InitializationDocument(tree, tree.At("taken"), {{"a", "b"}}, false));
  ProcessIncomingMessages();
  EXPECT_FALSE(InitializationReceived);
  // Also when there is no file to write into it.
  QueueIncoming(InitializationDocument(tree, tree.At("taken"), {}, false));
  ProcessIncomingMessages();
  EXPECT_FALSE(InitializationReceived);
}

TEST_F(DispatchTest, MessagesBeforeTheInitialisationWaitInOrder) {
  QueueIncoming(AgentDocument(ActionRequestElement(1)));
  ProcessIncomingMessages();
  EXPECT_TRUE(PendingIds().empty()) << "nothing is shown before the X application";
  QueueIncoming(AgentDocument(ActionRequestElement(2)));
  // The rest of the initialisation's own message is not dispatched.
  std::string initialization = InitializationDocument(tree, tree.At("base"), {}, false);
  // Request 99 sits in the same document, behind the initialisation element, and must never show
  // up in the lists below.
  initialization.insert(initialization.find("</ClientToUI>"), ActionRequestElement(99));
  QueueIncoming(initialization);
  QueueIncoming(AgentDocument(ActionRequestElement(3)));
  ProcessIncomingMessages();
  ASSERT_TRUE(InitializationReceived);
  // Requests 1, 2 and 3 are still held back, 3 because it was queued in the pass that accepted the
  // initialisation.
  EXPECT_TRUE(PendingIds().empty());
  QueueIncoming(AgentDocument(ActionRequestElement(4)));
  ProcessIncomingMessages();
  // This pass delivers the kept requests and leaves 4 in the queue, so the order of arrival holds
  // across the start.
  EXPECT_EQ(PendingIds(), (std::vector<std::uint64_t>{1, 2, 3})) << "the kept messages come first, alone";
  ProcessIncomingMessages();
  EXPECT_EQ(PendingIds(), (std::vector<std::uint64_t>{1, 2, 3, 4}));
  // A second initialisation changes nothing.
  QueueIncoming(InitializationDocument(tree, tree.At("other"), {}, false));
  // The folder named by the second document must not appear, which shows that it was not acted on
  // at all.
  ProcessIncomingMessages();
  EXPECT_FALSE(std::filesystem::exists(tree.At("other")));
}

TEST_F(DispatchTest, AFailingMessageIsDroppedAlone) {
  Initialize();
  QueueIncoming(AgentDocument(ActionRequestElement(7)));
  QueueIncoming("not a document at all");
  // The content ID is 2 to the power 64, one more than an unsigned 64-bit number can hold. The
  // element fails to parse and request 8 is dropped, while 9 behind it gets through.
  QueueIncoming(AgentDocument(ActionRequestElement(8, "<ContentID>18446744073709551616</ContentID>")));
  QueueIncoming(AgentDocument(ActionRequestElement(9)));
  // Frames cut off inside a request, or just before the root's end, are dropped whole.
  QueueIncoming("<ClientToUI><ActionRequest><ID>1</ID><Title>cut off");
  // Only the last ">" is missing. The request inside is whole, yet 2 must not be pending, so
  // nothing is applied before the document has been read to its end.
  QueueIncoming(AgentDocument(ActionRequestElement(2)).substr(0, AgentDocument(ActionRequestElement(2)).size() - 1));
  ProcessIncomingMessages();
  EXPECT_EQ(PendingIds(), (std::vector<std::uint64_t>{7, 9}));
}

TEST_F(DispatchTest, RequestElementsChangeTheStateAndTheWindows) {
  Initialize();
  // Each step starts from the state the one before left. `pending` is the full list after it,
  // `calls` only what the windows were asked during it. A request sent twice is listed twice, and
  // removing type Action takes one entry away: {5, 5} becomes {5}. Type Offer changes nothing
  // here, Message only closes the window, and All does both.
  const struct {
    std::string body;
    std::vector<std::uint64_t> pending;
    std::vector<std::string> calls;
  } steps[] = {
      {ActionRequestElement(5) + "<MessageRequest><ID>5</ID></MessageRequest>", {5}, {"refresh", "show", "message 5 hide"}},
      {ActionRequestElement(5), {5, 5}, {"refresh", "show"}},
      {"<RemoveRequest><ID>5</ID><RemoveType>Offer</RemoveType></RemoveRequest>", {5, 5}, {}},
      {"<RemoveRequest><ID>5</ID><RemoveType>Action</RemoveType></RemoveRequest>", {5}, {"refresh"}},
      {"<RemoveRequest><ID>5</ID><RemoveType>Message</RemoveType></RemoveRequest>", {5}, {"close 5"}},
      {"<RemoveRequest><ID>5</ID><RemoveType>All</RemoveType></RemoveRequest>", {}, {"refresh", "close 5"}},
      {"<ActionRunningTopmost><Enabled>true</Enabled></ActionRunningTopmost><MessageRequest><ID>6</ID>"
       "</MessageRequest><MessageRequest><ID>7</ID><IsCompletionMessage>true</IsCompletionMessage></MessageRequest>",
       {}, {"message 6 hide top", "message 7"}},
      {"<QuietModeStart><StartTime>Sun, 06 Nov 1994 08:49:37 +0000</StartTime></QuietModeStart>", {}, {}},
      {"<UnknownElement></UnknownElement><QuietModeEnd></QuietModeEnd>", {}, {"unquiet"}},
  };
  for (const auto& step : steps) {
    // Without this the calls of earlier steps would pile up and no later comparison could hold.
    windows.calls.clear();
    QueueIncoming(AgentDocument(step.body));
    ProcessIncomingMessages();
    EXPECT_EQ(PendingIds(), step.pending) << step.body;
    EXPECT_EQ(windows.calls, step.calls) << step.body;
  }
  EXPECT_FALSE(TheClientUIState().quietMode);
  // From here the recorder says that the window of requests is open. Quiet mode then also disables
  // it, and the end of quiet mode refreshes and enables it; with the window closed, the end gave
  // "unquiet" alone.
  windows.open = true;
  windows.calls.clear();
  QueueIncoming(AgentDocument("<QuietModeStart></QuietModeStart>"));
  ProcessIncomingMessages();
  EXPECT_TRUE(TheClientUIState().quietMode);
  QueueIncoming(AgentDocument("<QuietModeEnd></QuietModeEnd>"));
  ProcessIncomingMessages();
  // The calls of both messages together: the first two belong to the start, the last three to the
  // end.
  EXPECT_EQ(windows.calls, (std::vector<std::string>{"quiet", "disable", "unquiet", "refresh", "enable"}));
}

// A locale made by localedef in a folder of its own, once for the test binary; the folder
// goes with the binary's static objects.
const std::string& LocaleFolder() {
  // Function-local statics are built once, on the first call, and in this order, so the folder
  // exists before localedef writes into it.
  static const ScratchTree folder;
  static const bool made = [] {
    // The command's output and result are dropped. A caller has to check that the locale is there
    // before relying on it.
    TestPeer::Run("localedef -i de_DE -f UTF-8 '" + folder.At("de_DE.UTF-8") + "' >/dev/null 2>&1");
    return true;
  }();
  (void)made;
  return folder.Path();
}

TEST_F(DispatchTest, TheLocaleChoosesItsBrandAndTextFiles) {
  ASSERT_TRUE(std::filesystem::exists(LocaleFolder() + "/de_DE.UTF-8")) << "localedef made no locale";
  ::setenv("LOCPATH", LocaleFolder().c_str(), 1);
  // Two files translate the same text, one for every locale and one for de_DE, to show that the
  // more specific one wins. The third shows `{_tab}` turning into a tab character.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"_brand.xlat", "Cancel\tPlain cancel\n"},
      {"_brandde_DE.xlat", "Cancel\tMarke abbrechen\n"},
      {"de_DE.xlat", "Take Action\tAusf\xC3\xBChren{_tab}!\n"},
  };
  // `language` is the part before the underscore, so "de_DE.UTF-8" gives "de", and stays empty for
  // the others. `cancel` and `take` are the texts expected for "Cancel" and "Take Action".
  const struct {
    const char* locale;
    bool inUse;
    std::string language, cancel, take;
  } cases[] = {
      {"de_DE.UTF-8", true, "de", "Marke abbrechen", "Ausf\xC3\xBChren\t!"},
      {"POSIX", false, "", "Plain cancel", "Take Action"},
      {"C", false, "", "Plain cancel", "Take Action"},
      // A UTF-8 codeset is used whatever the language part; "C" names no files of its own.
      {"C.UTF-8", true, "", "Plain cancel", "Take Action"},
  };
  for (const auto& c : cases) {
    // Drops the text overrides and the accepted initialisation of the previous case. Otherwise the
    // next document would be ignored and the old texts would stay in force.
    ResetClient();
    ::setenv("LC_ALL", c.locale, 1);
    // Queued only after LC_ALL is set, because the locale is chosen from the environment while
    // this document is handled.
    QueueIncoming(InitializationDocument(tree, tree.At("base"), files, true));
    ProcessIncomingMessages();
    ASSERT_TRUE(InitializationReceived) << c.locale;
    EXPECT_EQ(TheClientUIState().localeInUse, c.inUse) << c.locale;
    EXPECT_EQ(TheClientUIState().language, c.language) << c.locale;
    EXPECT_EQ(UIText(UText("Cancel")), c.cancel) << c.locale;
    EXPECT_EQ(UIText(UText("Take Action")), c.take) << c.locale;
    // No file mentions "Snooze", so the text must come back unchanged in every locale.
    EXPECT_EQ(UIText(UText("Snooze")), "Snooze") << c.locale;
  }
  ::setenv("LC_ALL", "C.UTF-8", 1);
  ::unsetenv("LOCPATH");
}

}  // namespace
