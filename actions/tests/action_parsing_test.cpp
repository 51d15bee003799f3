// Locating an action's script in a real content file: messages made by python3's email
// package, read through the content layer's filler.
#include <gtest/gtest.h>

#include <openssl/bio.h>
#include <openssl/obj_mac.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "actions/action_manager_state.h"
#include "actions/action_notation.h"
#include "actions/action_download_step.h"
#include "actions/action_entry_list.h"
#include "actions/action_history_db.h"
#include "actions/action_list.h"
#include "actions/script/action_parameter_table.h"
#include "actions/action_parsing.h"
#include "actions/action_taking.h"
#include "agent/core/client_log.h"
#include "actions/action_working_record.h"
#include "crypto/client/client_authentication.h"
#include "crypto/file_metadata.h"
#include "crypto/keys.h"
#include "platform/files/stored_inventory.h"
#include "sites/client_directories.h"
#include "relevance/datetime/time_parser.h"
#include "testsupport/peer.h"
#include "actions/tests/action_site_items.h"
#include "actions/tests/recording_report_hooks.h"
#include "actions/tests/scripted_downloads.h"
#include "sites/content/message_file.h"
#include "sites/content/tests/content_test_support.h"
#include "agent/core/tests/core_test_support.h"

namespace {

class ActionParsing : public ContentTests::ContentTest {
 protected:
  void TearDown() override {
    AdviceList::DestroyInstance();
    ContentTest::TearDown();
  }
  // The message after a few bytes of something else, as one item of its own file.
  AdviceItem& Item(const std::string& python) {
    text = ContentTests::MimeItem(python);
    MessageFile& file = AddFile("a" + std::to_string(++files) + ".fxf", std::string(kLead, 'x') + text);
    AdviceList& list = AdviceList::Instance();
    const std::uint32_t index = list.FindFileFirstIndex(file);
    AdviceList::NewItem item;
    item.start = kLead;
    item.end = static_cast<std::uint32_t>(kLead + text.size());
    item.leaf = true;
    item.id = 500 + files;
    list.AppendItem(file, index, item);
    // A stored record, so that the notation can be acquired.
    NotationRecord record;
    record.Init(item.id, list.At(index).flags, item.start, item.end, 0);
    file.GetNotationFile().Write(record, list.At(index).ordinal);
    return list.At(index);
  }
  // A text part with the subject "Patch" and an action part holding `script`.
  AdviceItem& PatchAction(const std::string& script) {
    return Item("out(related(part('text/plain', 'Install it\\r\\n', Subject='Patch'),"
                " part('application/x-vantor-zozureva-action', '" + script + "\\r\\n')))");
  }
  static constexpr std::size_t kLead = 23;
  std::string text;
  int files = 0;
};

TEST_F(ActionParsing, FindsTheScriptOfTheOneActionPart) {
  AdviceItem& item = PatchAction("delete /tmp/x");
  ActionLocation script, second;
  std::string title;
  ASSERT_TRUE(ParseAction(item, script, second, title));
  const std::uint64_t body = kLead + text.find("\r\n\r\n", text.find("zozureva-action")) + 4;
  EXPECT_EQ(script.begin, body);
  EXPECT_GE(script.end, body + std::string("delete /tmp/x").size());
  EXPECT_TRUE(second.Present()) << "the text part";
  EXPECT_EQ(title, "Patch");
}

TEST_F(ActionParsing, OtherShapesDoNotParse) {
  for (const char* python :
       {"out(related(part('text/plain', 'x\\r\\n'), part('application/x-vantor-zozureva-action', 'a\\r\\n'),"
        " part('application/x-vantor-zozureva-action', 'b\\r\\n')))",
        "out(related(part('text/plain', 'x\\r\\n'), part('application/x-tarnel-windows-findfile', 'f\\r\\n')))",
        "out(part('text/plain', 'just text\\r\\n'))"}) {
    ActionLocation script, second;
    std::string title;
    EXPECT_FALSE(ParseAction(Item(python), script, second, title)) << python;
    EXPECT_EQ(script.begin, 0u);
    EXPECT_EQ(second.end, 0u);
  }
}

TEST_F(ActionParsing, TheDownloadStepReadsTheScriptFromTheSiteFile) {
  AdviceItem& item = PatchAction("download http://127.0.0.1/a");
  ActionLocation script, second;
  std::string title;
  ASSERT_TRUE(ParseAction(item, script, second, title));
  ActionWorkingRecord record;
  record.scriptType = kActionScriptType;
  record.site = site;
  record.actionId = item.itemId;
  record.actionIdText = std::to_string(item.itemId);
  ScriptedDownloads services;
  services.hasDownloads = false;
  ActionEntry entry;
  entry.actionId = item.itemId;
  const std::uint32_t index = AdviceList::Instance().Count() - 1;
  ActionManager::ProcessDownloadPrefetch(index, item, record, &entry, script, {}, services);
  EXPECT_EQ(record.script.substr(0, 27), "download http://127.0.0.1/a");
  EXPECT_FALSE(entry.rebuildDownloads) << "the script was walked once";
  // Nothing to download: free to go.
  EXPECT_TRUE(ActionManager::ProcessDownloadPrefetch(index, item, record, &entry, script, {}, services));

  for (const auto& [text, hasSite, status] : {std::tuple{"12x", true, 201}, std::tuple{"", true, 201},
                                              std::tuple{"99", false, 202}}) {
    ActionWorkingRecord bad = record;
    bad.actionIdText = text;
    bad.site = hasSite ? site : nullptr;
    ActionEntryList::Instance().AddAction(record.actionId, 1, DownloadList(), 5, 0);
    EXPECT_FALSE(ActionManager::ProcessDownloadPrefetch(index, item, bad, &entry, script, {}, services)) << text;
    EXPECT_EQ(bad.Status(), status) << text;
    EXPECT_FALSE(ActionEntryList::Instance().HasEntryFor(record.actionId)) << text;
  }
}

// An offer the user took verifies its files in hash mode 1 once it was accepted, fast hash
// verification set or not; taken but not accepted, or not an offer, it uses mode 0 or 2.
TEST_F(ActionParsing, AnOfferTheUserTookVerifiesItsFilesInTheAcceptedOfferHashMode) {
  struct Case {
    const char* name;
    bool offer;
    bool accepted;
    bool taken;
    bool fastHashVerify;
    std::int32_t mode;
  } cases[] = {
      {"accepted offer taken", true, true, true, false, 1},
      {"accepted offer taken, fast verify on", true, true, true, true, 1},
      {"taken offer not accepted", true, false, true, true, 0},
      {"accepted offer not taken", true, true, false, true, 2},
      {"no offer", false, false, false, false, 0},
  };
  for (const Case& c : cases) {
    CoreTests::UseClientSettings({{"_TVKClient_Download_FastHashVerify", c.fastHashVerify ? "1" : "0"}});
    AdviceItem& item = PatchAction("download http://127.0.0.1/a");
    const std::uint32_t index = AdviceList::Instance().Count() - 1;
    if (c.offer) item.flags |= NotationFlags::Offer;
    if (c.accepted) {
      NotationHandle handle(item);
      ActionNotation::Flags(handle.GetForChange()) |= 0x0100;
    }
    ActionLocation script, second;
    std::string title;
    ASSERT_TRUE(ParseAction(item, script, second, title)) << c.name;
    ActionWorkingRecord record;
    record.scriptType = kActionScriptType;
    record.site = site;
    record.actionId = item.itemId;
    record.actionIdText = std::to_string(item.itemId);
    ScriptedDownloads services;
    services.state = DownloadJobState::JobReady;
    ActionEntry entry;
    entry.actionId = item.itemId;
    entry.offerTaken = c.taken;
    ActionManager::ProcessDownloadPrefetch(index, item, record, &entry, script, {}, services);
    EXPECT_EQ(services.hashMode, c.mode) << c.name;
  }
}

// No constraints are asked of these actions; the content character set is UTF-8.
class PlainFieldServices : public ActionFieldServices {
 public:
  bool EvaluateConstraint(UText, std::uint64_t, UText) override { return false; }
  bool TranscodeQvfToUTF8(UText text, std::string& utf8, UText) override {
    utf8 = text.ToStdString();
    return true;
  }
};

constexpr char kHeadedScript[] =
    "Content-Type: application/x-Tarnel-Windows-Shell\\r\\n"
    "Action-UI-Name: Patch%20it\\r\\n"
    "Action-Parameter: \"mode\" \"quiet\"\\r\\n"
    "\\r\\n"
    "wait true";
constexpr char kDatedScript[] =
    "Action-UI-Name: Patch%20it\\r\\n"
    "Action-Parameter: \"action issue date\"=\"Tue, 01 Dec 2026 10:00:00 +0000\"\\r\\n"
    "\\r\\n"
    "wait true";

// A group whose members are real action messages of one file: the leader's range holds them.
class ActionGroupMembers : public ActionParsing {
 protected:
  // The leader (id 20) at index 1, then one member per script (ids 21, 22, ...).
  void Group(const std::vector<std::string>& members) {
    std::string content(kLead, 'x');
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
    for (const std::string& headed : members) {
      const std::string message = ContentTests::MimeItem(
          "out(related(part('text/plain', 'x\\r\\n'), part('application/x-vantor-zozureva-action', '" + headed +
          "\\r\\n')))");
      ranges.emplace_back(static_cast<std::uint32_t>(content.size()),
                          static_cast<std::uint32_t>(content.size() + message.size()));
      content += message;
    }
    content += std::string(kLead, 'y');
    MessageFile& file = AddFile("group" + std::to_string(++files) + ".fxf", content);
    AdviceList& list = AdviceList::Instance();
    list.FindFileFirstIndex(file);
    auto add = [&](std::uint32_t index, std::uint32_t start, std::uint32_t end, std::uint32_t parent, bool group,
                   bool leaf, std::uint64_t id) {
      AdviceItem& item = AppendActionSiteItem(file, index, start, end, parent, group, leaf, id);
      item.flags |= ActionNotation::ItemBits::Action;
      NotationRecord record;
      record.Init(id, item.flags, start, end, item.parentDistance);
      file.GetNotationFile().Write(record, item.ordinal);
    };
    const auto size = static_cast<std::uint32_t>(content.size());
    add(0, 0, size, 0, false, false, 1);
    add(1, 1, size - 1, 0, true, false, 20);
    for (std::uint32_t i = 0; i < ranges.size(); ++i)
      add(i + 2, ranges[i].first, ranges[i].second, 1, true, true, 21 + i);
  }
  PlainFieldServices services;
};

TEST_F(ActionGroupMembers, TheWalkNamesTheMembersWithTheirIssueDateAndRestartKind) {
  const std::string dated = "Action-Parameter: \"action issue date\"=\"Tue, 01 Dec 2026 10:00:00 +0000\"\\r\\n";
  const struct Case {
    std::vector<std::string> members;
    bool wantDate;
    std::int32_t knownKind;
    const char* ids;
    bool dateFound;
    std::int32_t kind;
  } cases[] = {
      {{"\\r\\nwait true"}, true, 0, "21", false, 0},
      {{"\\r\\nwait true", dated + "\\r\\nshutdown 30", dated + "\\r\\nrestart"}, true, 0, "21,22,23", true, 29},
      {{"\\r\\nrestart", dated + "\\r\\nwait true"}, false, 0, "21,22", false, 28},
      {{"\\r\\nrestart", dated + "\\r\\nwait true"}, true, 29, "21,22", true, 29},
  };
  for (const Case& c : cases) {
    Group(c.members);
    ActionManager::GroupMembers members;
    members.restartKind = c.knownKind;
    ActionManager::CollectGroupMembers(1, members, c.wantDate, services);
    EXPECT_EQ(members.count, c.members.size()) << c.ids;
    EXPECT_EQ(members.idList, c.ids);
    EXPECT_EQ(members.issueDateFound, c.dateFound) << c.ids;
    if (c.dateFound) {
      EXPECT_EQ(members.issueDate, ParseTimeWithZone(UText("Tue, 01 Dec 2026 10:00:00 +0000")).ToMicroseconds());
    }
    EXPECT_EQ(members.restartKind, c.kind) << c.ids;
    AdviceList::DestroyInstance();
  }
}

TEST_F(ActionParsing, TheActionPartsHeadersFillTheWorkingRecord) {
  AdviceItem& item = PatchAction(kHeadedScript);
  ActionLocation script, second;
  std::string title;
  ASSERT_TRUE(ParseAction(item, script, second, title));
  ActionWorkingRecord record;
  PlainFieldServices services;
  ReadActionHeaders(item, script, record, services);
  ASSERT_TRUE(record.headers);
  EXPECT_EQ(record.headers->uiName, "Patch%20it") << "kept as written; decoded where it is shown";
  EXPECT_EQ(record.headers->parameterLines, (std::vector<std::string>{"\"mode\" \"quiet\""}));
  EXPECT_EQ(record.scriptType, kActionScriptType);

  ReadActionHeaders(item, ActionLocation(), record, services);
  EXPECT_TRUE(record.headers->parameterLines.empty()) << "nothing read leaves no old fields";
}

// The answered action goes into the history with its decoded name and is constrained with
// code 0, not taken.
TEST_F(ActionParsing, AnAnsweredActionIsRecordedAndEndedUntaken) {
  char name[] = "/tmp/tvk_answered_XXXXXX";
  ASSERT_NE(::mkdtemp(name), nullptr);
  const std::string path = std::string(name) + "/ActionHistory.db";
  struct Quiet : ActionHistoryLogger {
    void Log(const std::string&) override {}
  } logger;
  ActionHistoryDB::ResetIntegrityCheck();
  SharedActionHistory().reset(
      new ActionHistoryDB(ActionHistoryDB::Open(FileLocation::FromNativePath(path.c_str()), logger)));

  // The report side hears which items' relevance changed.
  RelevanceChangeRecorder changes;
  ActionReportHooks::Install(&changes);

  AdviceItem& item = PatchAction(kDatedScript);
  const std::uint64_t id = item.itemId;
  std::uint32_t index = 0;
  for (; index < AdviceList::Instance().Count(); ++index)
    if (&AdviceList::Instance().At(index) == &item) break;
  PlainFieldServices services;
  ActionManager::EndActionAfterUserResponse(ActionManager::UserResponseRecord{index, nullptr}, services);
  SharedActionHistory().reset();
  ActionReportHooks::Install(nullptr);

  const std::int64_t issued = ParseTimeWithZone(UText("Tue, 01 Dec 2026 10:00:00 +0000")).ToMicroseconds() / 1000000;
  EXPECT_EQ(TestPeer::Run("sqlite3 '" + path + "' 'select ActionID,ActionName,IssuedTime from ACTION_HISTORY'"),
            std::to_string(id) + "|Patch it|" + std::to_string(issued) + "\n");
  EXPECT_EQ(changes.indices, std::vector<std::uint32_t>{index}) << "a plain action has no leader to report";
  NotationHandle handle(AdviceList::Instance().At(index));
  NotationRecord notation = handle.Get();
  EXPECT_TRUE(ActionNotation::Flags(notation) & ActionNotation::StateBits::Constrained);
  EXPECT_EQ(ActionNotation::ConstraintCode(notation), 0);
  std::filesystem::remove_all(name);
}

// A site without a stored file list has no key for the action: the first request fails, later
// ones for the same entry give the empty key without a new attempt.
TEST_F(ActionParsing, ASecureParameterKeyIsLookedForOnce) {
  AdviceItem& item = PatchAction(kHeadedScript);
  ActionEntry entry;
  EXPECT_THROW(ActionManager::SecureParameterKey(entry, item), ActionParameterDecryptionFailure);
  EXPECT_TRUE(entry.secureParameterKeyKnown);
  const SymmetricCipherSpec& again = ActionManager::SecureParameterKey(entry, item);
  EXPECT_EQ(again.type, AgentTransformType::None);
  EXPECT_TRUE(again.key.empty());
}

// The site's stored file list names the action's content file with metadata encrypted by the
// openssl program for the client's key: the key decrypts it into the transform of the action's
// secure parameters.
TEST_F(ActionParsing, ASecureParameterKeyComesFromTheStoredListWithTheClientKey) {
  AdviceItem& item = PatchAction(kHeadedScript);
  const std::string folder = SiteFolder();
  TestPeer::Run("cd '" + folder + "' && openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out client.pem "
                "2>/dev/null && openssl pkey -in client.pem -pubout -out client.pub");
  const std::string iv = TestPeer::Bytes(16, 3), secret = TestPeer::Bytes(32, 4);
  const SymmetricCipherSpec transform = MakeEncryptedSpec(UText(iv), UText(secret));
  OpenSSLHashValue digest;
  digest.Assign(UText(std::string(32, 'd')), NID_sha256);
  CoreTests::WriteFile(folder + "/meta", FormatFileMetadata(transform, 99, digest));
  const std::string encrypted = TestPeer::Run(
      "cd '" + folder + "' && openssl pkeyutl -encrypt -pubin -inkey client.pub -pkeyopt rsa_padding_mode:oaep "
      "-in meta | base64 -w0");
  const std::string list =
      "Content-Type: multipart/x-directory2; boundary=\"ent\"\r\nVersion: 4\r\n\r\n"
      "--ent\r\n\r\nurl: http://r/" + item.file->fileName + "\r\ntype: FILE\r\n"
      "modified: Mon, 21 Dec 2026 10:00:00 +0000\r\nname: " + item.file->fileName + "\r\n"
      "encrypted-data: " + encrypted + "\r\n\r\n--ent--\r\n";
  const FileLocation stored = ClientDirectories::FileListLocation(ClientDirectories::PathInLocalDir(site->SiteFolder()));
  std::filesystem::create_directories(std::filesystem::path(stored.NativePath()).parent_path());
  CoreTests::WriteFile(stored.NativePath(), list);

  BIO* bio = BIO_new_file((folder + "/client.pem").c_str(), "r");
  ASSERT_NE(bio, nullptr);
  OwnedKey key = ReadPrivateKey(bio, "");
  BIO_free(bio);
  // Without the client's key there is nothing to decrypt with.
  ActionEntry without;
  EXPECT_THROW(ActionManager::SecureParameterKey(without, item), ActionParameterDecryptionFailure);

  InstallClientAuthenticationMaterial(key.get(), nullptr, nullptr, nullptr);
  ActionEntry entry;
  EXPECT_EQ(ActionManager::SecureParameterKey(entry, item), transform);
  EXPECT_TRUE(entry.secureParameterKeyKnown);
  EXPECT_EQ(entry.secureParameterKey, transform);

  // A list without the action's file has no key for it.
  CoreTests::WriteFile(stored.NativePath(), "Content-Type: multipart/x-directory2; boundary=\"ent\"\r\nVersion: 4\r\n"
                                            "\r\n--ent--\r\n");
  ActionEntry unlisted;
  EXPECT_THROW(ActionManager::SecureParameterKey(unlisted, item), ActionParameterDecryptionFailure);
  InstallClientAuthenticationMaterial(nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

// A content file's name that holds something else as the action reads it: the stored-things
// rule sets it aside with its one line, and that is all that is said, by this reader and by any
// that finds the name empty after it; its items are not read until the walk has it fetched
// again. A file simply gone is no one's line yet: it is told as a problematic file.
TEST_F(ActionParsing, AContentFileSetAsideAsTheActionReadsItIsToldOnceAndAwaitsItsGather) {
  CoreTests::UseEventLog(0);
  // The rule's lines go to the log, as the agent has them go.
  StoredInventory::InstallLineWriter([](UText line) { LogMessage(line); });
  struct Uninstall {
    ~Uninstall() { StoredInventory::InstallLineWriter(nullptr); }
  } uninstall;
  for (const bool folderPlanted : {true, false}) {
    SCOPED_TRACE(folderPlanted ? "a folder planted at its name" : "the file removed");
    MessageFile& file = AddFile(folderPlanted ? "planted.fxf" : "removed.fxf");
    const std::string path = file.location.NativePath();
    file.RealClose();
    std::filesystem::remove(path);
    if (folderPlanted) std::filesystem::create_directory(path);
    const std::size_t logged = CoreTests::ReadFile(CoreTests::TodaysLogPath()).size();

    const auto read = [&file] {
      std::exception_ptr failure;
      try {
        try {
          const MessageFileUse use(file);
        } catch (...) {
          TurnIntoMessageFileError(file, "EvaluateActionState");
        }
      } catch (...) {
        failure = std::current_exception();
      }
      return failure;
    };
    const std::exception_ptr failure = read();
    ASSERT_TRUE(failure);
    // A second reader finds the name empty: what went aside was told, and it says no more.
    const std::exception_ptr again = folderPlanted ? read() : nullptr;
    if (folderPlanted) EXPECT_EQ(ClassifyActionFailure(again, 63).logLine, "");
    const ActionFailureOutcome outcome = ClassifyActionFailure(failure, 63);
    EXPECT_TRUE(outcome.damagedContentFile);
    const std::string log = CoreTests::ReadFile(CoreTests::TodaysLogPath()).substr(logged);
    std::vector<std::string> naming;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
      if (line.find(path) != std::string::npos) naming.push_back(line);
    if (folderPlanted) {
      ASSERT_EQ(naming.size(), 1u) << log;
      EXPECT_NE(naming[0].find(path + " was no regular file: moved aside to "), std::string::npos) << log;
      EXPECT_EQ(outcome.logLine, "");
      EXPECT_FALSE(file.ItemsReadable());
    } else {
      EXPECT_NE(log.find("MFE: Turning FileIOError into MessageFileError in EvaluateActionState"), std::string::npos)
          << log;
      EXPECT_EQ(outcome.logLine, "ActionManager::TakeAction Problematic file " + path + " tarnel 63");
    }
  }
}
