// The agent's small routines in this process, over the agent core tests' root: the counted
// failure and the revocation list written at shutdown (read back with configparser), the
// transcoders' failure reports, the masthead load with its client statuses for mastheads of
// the test deployment, the download CA folder's mode, the child reaper, and the self-imposed
// restart in a process of its own.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "agent/agent_records.h"
#include "agent/child_reaper.h"
#include "agent/client_main.h"
#include "agent/command_switch.h"
#include "agent/core/option_groups.h"
#include "agent/service_loop_routines.h"
#include "inspectors/misc/app_usage_summary.h"
#include "agent/core/control_manager.h"
#include "agent/core/self_imposed_restart.h"
#include "agent/core/tests/core_test_support.h"
#include "agent/tests/agent_process.h"
#include "agent/run_client.h"
#include "agent/stop_routines.h"
#include "agent/text_conversions.h"
#include "crypto/certificate_revocation_set.h"
#include "crypto/openssl/openssl_error.h"
#include "data/system/child_registry.h"
#include "platform/files/file_error.h"
#include "platform/files/storage_locations.h"
#include "platform/net/ip_address.h"
#include "platform/threads/main_thread.h"
#include "query/eval_context.h"
#include "sites/masthead.h"
#include "sites/testing/test_pki.h"
#include "testsupport/peer.h"
#include "uichannel/messages/ui_message_queue.h"
#include "text/charset/client_transcode.h"
#include "text/strings/stream_transcoder.h"

namespace {

using namespace CoreTests;
using SitesTest::TestPKI;

// Checks small agent routines, mostly by calling them in this process and reading back the option
// file, the day's log or the event log, often from a table of cases. Routines that need the main
// thread, a stop request or a read-only folder run as DISABLED_ tests in a child started by
// RunChild; the child prints a line or leaves a counter, and its parent test checks that. Much of
// the state touched is process-wide, so several tests reset it when done to keep it from reaching
// the next one.
class AgentRoutines : public CoreTest {};

TEST_F(AgentRoutines, CountFailureStartsAtOneAndLogsTheLine) {
  CountFailure(UText("Test_Count_Failure"), UText("first"));
  // Read from the option file and not from memory, so the count must have been written out by the
  // time CountFailure returns. The option need not exist beforehand: the first call makes it 1,
  // the second 2.
  EXPECT_EQ(GlobalOptionInFile("Test_Count_Failure"), "1");
  CountFailure(UText("Test_Count_Failure"), UText("second"));
  EXPECT_EQ(GlobalOptionInFile("Test_Count_Failure"), "2");
  const auto entries = LogEntries(TodaysLogPath());
  EXPECT_NE(std::find(entries.begin(), entries.end(), "Test_Count_Failure:second"), entries.end());
}

TEST_F(AgentRoutines, RevocationFailuresAreCountedByKind) {
  struct Case {
    std::function<void()> raise;
    RevocationFailure kind;
    const char* counter;
  };
  // The counter's name is put together from the step and the kind of exception: "Read" with a file
  // error gives Revocation_Read_FileIOError. The thrown int has no exception class at all and
  // stands for the Unknown kind.
  const Case cases[] = {
      {[] { throw FileNotFoundError(FileLocation("/no/such/list"), ENOENT); }, RevocationFailure::FileIO,
       "Revocation_Read_FileIOError"},
      {[] { throw NewBIOFailed(); }, RevocationFailure::OpenSSL, "Revocation_Read_OpenSSLError"},
      {[] { throw NotAnIPAddress(); }, RevocationFailure::Other, "Revocation_Read_OtherError"},
      {[] { throw 7; }, RevocationFailure::Unknown, "Revocation_Read_UnknownError"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.counter);
    RevocationFailure kind{};
    try {
      c.raise();
    } catch (...) {
      // No exception is passed in, so the routine has to work from the one being handled and must
      // be called inside a catch block.
      kind = CountRevocationFailure("Read");
    }
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(GlobalOptionInFile(c.counter), "1");
  }
  EXPECT_EQ(GlobalOptionInFile("Revocation_Write_FileIOError"), "<absent>") << "the step names the counter";
}

TEST_F(AgentRoutines, TheLoggersWriteTheirLines) {
  ClientBlacklistLog blacklist;
  blacklist.Report(UText("name of file"));
  const auto entries = LogEntries(TodaysLogPath());
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.back(), "Inspector blacklisted: name of file");

  UIMessageQueue queue;
  // Built on the queue declared above it, which therefore outlives it.
  ClientUploadManagerLog uploads(queue);
  uploads.Report(UText("posted"));
  // Empty text still makes a message, consisting of the prefix alone, and it is marked as debug;
  // Report passes its text on without a prefix.
  uploads.ReportDiagnostic(UText(""));
  const struct {
    const char* text;
    bool debug;
  } expected[] = {{"posted", false}, {"UploadManager: ", true}};
  for (const auto& e : expected) {
    UIDataHolder message;
    ASSERT_TRUE(queue.Pop(message));
    // The queue holds messages by their base type. The pointer form of the cast gives null for any
    // other kind, which the next line turns into a failure before the fields are read.
    const auto* line = dynamic_cast<const UILogData*>(message.get());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text.AsUText().ToStdString(), e.text);
    EXPECT_EQ(line->debug, e.debug);
  }
}

TEST(DigestListSetters, EachEmptiesTheListFirst) {
  // Starts with a name that neither setter adds, so its absence shows that the list was emptied.
  // The second setter works on the first one's result, where sha1 would otherwise remain.
  DigestAlgorithmList list{"sha512"};
  DigestList::SetSha256AndSha1(list);
  EXPECT_EQ(list.Names(), (std::vector<std::string>{"sha256", "sha1"}));
  DigestList::SetSha384AndSha256(list);
  EXPECT_EQ(list.Names(), (std::vector<std::string>{"sha384", "sha256"}));
}

TEST(PendingSigningDigests, TheMastheadsListsReachTheSettings) {
  TestPKI::Instance();
  Masthead masthead;
  masthead.downloadHashAlgorithms = {"sha256"};
  masthead.signatureHashAlgorithms = {"sha384", "no-such-digest"};
  // Setting and applying are two steps: the masthead's lists are held as pending here and reach
  // the signing settings with the next call.
  SetPendingSigningDigests(masthead);
  ApplyPendingSigningDigests();
  EXPECT_EQ(TheSigningDigestSettings().DownloadDigests().Names(), std::vector<std::string>{"sha256"});
  // The unknown name is dropped without an error, and the known one beside it still counts.
  EXPECT_EQ(TheSigningDigestSettings().SignatureDigests().Names(), std::vector<std::string>{"sha384"});
  // A masthead without lists: the defaults.
  SetPendingSigningDigests(Masthead());
  ApplyPendingSigningDigests();
  EXPECT_EQ(TheSigningDigestSettings().DownloadDigests().Names(), (std::vector<std::string>{"sha256", "sha1"}));
  // The settings belong to the whole process; without the reset, later tests would run with the
  // lists applied here.
  TheSigningDigestSettings().ResetToDefaults();
}

TEST(NoServiceOption, AnyArgumentInAnyCase) {
  // The option must match as a whole word with its dash, in any case and at any position, even the
  // first one, where the program's name normally stands.
  const struct {
    std::vector<const char*> arguments;
    bool found;
  } cases[] = {
      {{"TVKClient"}, false},
      {{"TVKClient", "-noservice"}, true},
      {{"TVKClient", "-x", "-NOSERVICE"}, true},
      {{"TVKClient", "-NoService", "-x"}, true},
      {{"-noservice"}, true},
      {{"TVKClient", "-noservices"}, false},
      {{"TVKClient", "noservice"}, false},
  };
  for (const auto& c : cases) {
    std::vector<char*> argv;
    // The cast fits the literals to the argument type of main; they are not writable, so the
    // routine must leave the text alone. The array has no null at its end either, so the count has
    // to bound the search.
    for (const char* argument : c.arguments) argv.push_back(const_cast<char*>(argument));
    EXPECT_EQ(HasNoServiceOption(static_cast<int>(argv.size()), argv.data()), c.found) << c.arguments.back();
  }
}

// At file scope because the callback that fills it is installed in the process-wide transcoder and
// is not taken back when the test ends.
std::vector<std::string> uiLog;

// A failed conversion of text that is not ASCII is reported to the UI session log by the text
// layer itself; a caller that names where it happened adds a line that says so.
TEST_F(AgentRoutines, TranscodersReportFailuresOnlyWithAContext) {
  ClientTranscodeServices services;
  services.logToUserInterface = [](UText text, std::uint32_t) { uiLog.push_back(text.ToStdString()); };
  // Answers one setting, the name of the content encoding, with Latin-1; any other name gets the
  // fallback the caller offers.
  services.settingString = [](UText name, UText fallback) {
    return name.ToStdString() == "_TVKClient_QvfEncoding_IANAName" ? std::string("ISO-8859-1") : fallback.ToStdString();
  };
  ClientTranscode::InstallServices(services);
  ClientTranscode::Initialize();
  // The result is dropped: the call is there to start the count from zero, whatever ran before in
  // this process.
  ClientTranscode::Instance().TakeFailureCount(1);
  std::string out = "stale";
  // "café" both ways through the Latin-1 content encoding.
  EXPECT_TRUE(TranscodeUTF8ToQvf(UText("caf\xc3\xa9"), out, UText("test")));
  EXPECT_EQ(out, "caf\xe9");
  // The same string is source and destination here, so the routine must not spoil its input while
  // it writes the output.
  EXPECT_TRUE(TranscodeQvfToUTF8(UText(out), out, UText("")));
  EXPECT_EQ(out, "caf\xc3\xa9");
  EXPECT_EQ(ClientTranscode::Instance().TakeFailureCount(1), 0u);

  // The euro sign has no Latin-1 form.
  const UText euro("5 \xe2\x82\xac");
  EXPECT_FALSE(TranscodeUTF8ToQvf(euro, out, UText("")));
  // A failed conversion empties the output and does not leave the earlier "café" in it.
  EXPECT_EQ(out, "");
  ASSERT_EQ(uiLog.size(), 1u);
  EXPECT_EQ(uiLog[0].find("transcoding"), std::string::npos) << uiLog[0];
  EXPECT_FALSE(TranscodeUTF8ToQvf(euro, out, UText("the test")));
  // The first failure added one line and this one two, the text layer's own and the one that names
  // the place, which makes three. The failure count taken at the end is three as well.
  ASSERT_EQ(uiLog.size(), 3u);
  EXPECT_NE(uiLog[2].find("transcoding UTF8ToQvf in the test"), std::string::npos) << uiLog[2];
  EXPECT_EQ(ClientTranscode::Instance().TakeFailureCount(1), 3u);
}

TEST_F(AgentRoutines, LocalCStringEndsWithItsTerminator) {
  const auto text = ToLocalCString(UText("en_US.UTF-8"));
  // The name has 11 characters, and the terminator is part of the length. That is what allows the
  // next line to read the text as a C string from its first character.
  ASSERT_EQ(text.AsUText().Length(), 12u);
  EXPECT_EQ(std::string(text.AsUText().begin), "en_US.UTF-8");
}

TEST(TextConversions, ToUTF16AgreesWithPython) {
  for (const char* text : {"", "plain", "caf\xc3\xa9", "\xe2\x82\xac 5", "\xf0\x9f\x98\x80 beyond the plane"}) {
    // Python serves as an independent converter. Units are printed as four hex digits, high byte
    // first, to match its utf-16-be: "€ 5" gives 20ac00200035, and the character beyond the first
    // plane gives the pair d83d de00.
    const auto units = ToUTF16(UText(text));
    std::string hex;
    char digits[8];
    for (char16_t unit : std::u16string_view(units.AsUText().begin, units.AsUText().Length())) {
      std::snprintf(digits, sizeof digits, "%04x", static_cast<unsigned>(unit));
      hex += digits;
    }
    const std::string expected = TestPeer::TrimTrailingNewlines(TestPeer::RunWithStdin(
        "python3 -c \"import sys; print(sys.stdin.buffer.read().decode('utf-8').encode('utf-16-be').hex())\"", text));
    EXPECT_EQ(hex, expected) << text;
  }
  // The byte ff never occurs in UTF-8, and ed a0 80 would encode the surrogate U+D800, which UTF-8
  // does not allow. Both must throw and not be replaced by some other character.
  EXPECT_THROW(ToUTF16(UText("bad \xff")), InvalidTextEncoding);
  EXPECT_THROW(ToUTF16(UText("\xed\xa0\x80 encoded surrogate")), InvalidTextEncoding);
}

TEST_F(AgentRoutines, TheDownloadCAFolderIsNotWritableByOthersUnderAnyUmask) {
  const std::string folder = StorageFolder() + "/TrustedDownloadCerts";
  // Removed first, so that the mode checked below is the one given at creation and not that of an
  // older folder.
  std::filesystem::remove_all(folder);
  // A umask of 0 takes no bits away, so 0755 must come from the routine itself. The umask belongs
  // to the whole process and is put back right after the call, before an ASSERT could leave the
  // test.
  const mode_t saved = ::umask(0);
  EnsureTrustedDownloadCertsFolder();
  ::umask(saved);
  struct stat status {};
  ASSERT_EQ(::stat(folder.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0755u);
}

// The masthead load on files of the test deployment: each refusal with its client status.
class MastheadLoad : public CoreTest {
 protected:
  // The registrar certificate has to be issued before the signer that names it as its issuer. The
  // stranger carries the same server name as the accepted signer but comes from another registrar,
  // so the issuer is what tells them apart.
  static void SetUpTestSuite() {
    TestPKI& pki = TestPKI::Instance();
    pki.Issue("agentaction", "/O=Test Org/CN=Action Site Signer/name=Server:server.example", "registrar384", 301);
    pki.Issue("agentmastrelregistrar", "/O=Test Deployment/CN=MastrelSite Registrar: Test", "root384", 302,
              SitesTest::Authority("sha384"));
    // Slashes separate the parts of a subject, so those inside the gather URL are escaped.
    pki.Issue("agentmastrel",
              "/O=Test Org/CN=Mastrel Signer/name=Sitename:ActionSite/name=GatherURL:http:\\/\\/server.example\\/gather",
              "agentmastrelregistrar", 303);
    pki.Issue("agentstranger", "/O=Test Org/CN=Stranger/name=Server:server.example", "foreignregistrar", 304);
  }

  // Extra header lines go in through `more`, which is placed between two headers and must
  // therefore bring its own CRLF, as "X-Relevant-When: 1 = 2\r\n" does.
  static std::string Body(const std::string& gather, const std::string& more = "") {
    return "Content-Type: multipart/related; type=\"application/x-tarnel-site-masthead\"; boundary=\"mh\"\r\n"
           "X-Tarnel-Site-Name: ActionSite\r\n" +
           more + "Organization: Test Org\r\nFrom: operator@server.example\r\nX-Tarnel-Site-Gather-Url: " + gather +
           "\r\n\r\n--mh\r\nContent-Type: text/plain\r\n\r\nWelcome.\r\n--mh--\r\n";
  }

  static std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = TestPKI::Instance().File(name);
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // when its path is returned.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
  }

  // The kinds of the event log's lines, dates left out.
  static std::vector<std::string> Statuses() {
    // Gives the kinds in the order of the log, with duplicates kept, so a refusal reported twice
    // would show. Lines that name none of the four are passed over.
    std::ifstream in(EventLogPath());
    std::vector<std::string> kinds;
    for (std::string line; std::getline(in, line);) {
      for (const char* kind : {"MastheadInvalidSignature", "MastheadLoadFailure", "MastheadIncompatible",
                               "MastheadNotRelevant"})
        if (line.find(kind) != std::string::npos) kinds.push_back(kind);
    }
    return kinds;
  }
};

TEST_F(MastheadLoad, EachRefusalEmitsItsStatus) {
  const std::string gather = "http://server.example:52311/cgi-bin/gather.exe/vuzazuvede";
  const TestPKI& pki = TestPKI::Instance();
  // The file: gather URL is refused as a load failure even though its signer is the accepted one,
  // and a relevance clause that is false has a status of its own. A null status means the load
  // succeeds and leaves no line.
  const struct {
    const char* name;
    std::string bytes;
    bool loaded;
    const char* status;
  } cases[] = {
      {"good.kvmh", pki.Sign(Body(gather), "agentaction", {"registrar384"}), true, nullptr},
      {"applies.kvmh", pki.Sign(Body(gather, "X-Relevant-When: 1 = 1\r\n"), "agentaction", {"registrar384"}), true,
       nullptr},
      // Signed by a relay's signer: the status form of an invalid signature.
      {"mastrel.kvmh",
       pki.Sign(Body("http://server.example/gather"), "agentmastrel", {"agentmastrelregistrar"}), false,
       "MastheadInvalidSignature"},
      {"stranger.kvmh", pki.Sign(Body(gather), "agentstranger", {"foreignregistrar"}), false,
       "MastheadInvalidSignature"},
      {"notrelevant.kvmh", pki.Sign(Body(gather, "X-Relevant-When: 1 = 2\r\n"), "agentaction", {"registrar384"}),
       false, "MastheadNotRelevant"},
      {"local.kvmh", pki.Sign(Body("file://server.example/etc/gather"), "agentaction", {"registrar384"}), false,
       "MastheadLoadFailure"},
      {"garbage.kvmh", "not a masthead\r\n", false, "MastheadLoadFailure"},
  };
  EvalContext context;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Called again for each case, because the checks expect the log to hold no more than this
    // case's status.
    UseEventLog(10000);
    Masthead masthead;
    EXPECT_EQ(LoadMastheadWithStatus(masthead, FileLocation(Write(c.name, c.bytes)), &context), c.loaded);
    const auto statuses = Statuses();
    if (c.status) {
      ASSERT_EQ(statuses.size(), 1u);
      EXPECT_EQ(statuses.front(), c.status);
    } else {
      EXPECT_TRUE(statuses.empty());
    }
  }
}

TEST_F(MastheadLoad, AMissingFileIsALoadFailure) {
  UseEventLog(10000);
  Masthead masthead;
  // No evaluation context is given: the load ends at the missing file, before a relevance clause
  // could be evaluated.
  EXPECT_FALSE(LoadMastheadWithStatus(masthead, FileLocation(TestPKI::Instance().File("absent.kvmh")), nullptr));
  EXPECT_EQ(Statuses(), std::vector<std::string>{"MastheadLoadFailure"});
}

// The revocation list of a folder that cannot be written: counted, and the run goes on.
// A child in its own user and mount namespaces, where the global folder is mounted read-only.
TEST_F(AgentRoutines, ARevocationListThatCannotBeWrittenIsCounted) {
  std::filesystem::create_directories(DataFolder() + "/__Global");
  const std::string global = DataFolder() + "/__Global";
  // The wrapper runs the child's command as "$0" "$@" in new user and mount namespaces. The folder
  // is first bound onto itself, because a read-only remount needs a mount point to act on, and the
  // mount disappears with the child.
  const auto child = RunChild("AgentRoutinesChild.DISABLED_WriteRevocationList", {},
                              "unshare -rm sh -c 'mount --bind " + global + " " + global + " && mount -o remount,bind,ro " +
                                  global + " " + global + " && exec \"$0\" \"$@\"'");
  // A status of 0 means that the failed write neither threw out of the routine nor ended the
  // child.
  ASSERT_EQ(child.status, 0) << child.out << child.err;
  EXPECT_EQ(GlobalOptionInFile("Revocation_Write_FileIOError"), "1");
  EXPECT_FALSE(Exists(global + "/__revocations"));
}

// Run by the test above through RunChild; the DISABLED_ prefix keeps it out of a normal run, where
// the global folder would be writable.
TEST(AgentRoutinesChild, DISABLED_WriteRevocationList) {
  AssertMainThread();
  StorageLocations::SetStorageLocation(FileLocation(StorageFolder()));
  TestPKI& pki = TestPKI::Instance();
  // A list of the test root, by openssl ca -gencrl.
  const std::string db = pki.Folder() + "/crl_db";
  // Starts from an emptied folder, so a rerun does not meet an old database. The index is an empty
  // file, so the list made from it revokes no certificate.
  TestPeer::Run("rm -rf '" + db + "' && mkdir '" + db + "' && touch '" + db + "/index.txt' && echo 01 > '" + db +
                "/crlnumber' && printf '[ca]\\ndefault_ca=d\\n[d]\\ndatabase=" + db + "/index.txt\\ncrlnumber=" + db +
                "/crlnumber\\ndefault_md=sha256\\ndefault_crl_days=30\\ncertificate=" + pki.File("root256.pem") +
                "\\nprivate_key=" + pki.File("root256.key") + "\\n' > '" + db + "/ca.cnf' && openssl ca -config '" + db +
                "/ca.cnf' -gencrl -out '" + db + "/list.pem' 2>/dev/null");
  std::ifstream in(db + "/list.pem");
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string pem = buffer.str();
  // The BIO reads straight from the string's bytes without copying them, so the string must live
  // until the BIO is freed.
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509_CRL* crl = PEM_read_bio_X509_CRL(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  ASSERT_NE(crl, nullptr);
  OwnedX509 root = pki.Certificate("root256");
  STACK_OF(X509)* candidates = sk_X509_new_null();
  // Pushing takes no reference, so `root` remains the owner. The stack alone is freed below;
  // freeing its elements with it would free the certificate a second time.
  sk_X509_push(candidates, root.get());
  CertificateRevocationSet::Instance().AddCRL(crl, candidates);
  sk_X509_free(candidates);
  // Gives up the test's reference while the set is still to be used, so AddCRL must have kept what
  // it needs.
  X509_CRL_free(crl);
  // A list without entries still counts as content of the set. This makes sure there is something
  // to write, which the parent's counter check depends on.
  ASSERT_FALSE(CertificateRevocationSet::Instance().IsEmpty());
  WriteRevocationList();
}

// Every child that ends is collected; a registered child's status is kept for its waiter.
TEST(ChildReaperTest, NoZombieStaysAndRegisteredStatusesAreKept) {
  ChildReaper reaper;
  const pid_t plain = ::fork();
  // Leaves with _exit so that the child does not run the test program's exit handlers or flush its
  // buffered output again.
  if (plain == 0) ::_exit(3);
  // Signal 0 still succeeds on a zombie, so its failure shows that the child has been collected
  // and not merely that it has ended.
  EXPECT_TRUE(AgentTests::PollUntil([&] { return ::kill(plain, 0) != 0; }));

  const pid_t registered = ChildRegistry::ForkRegistered();
  if (registered == 0) ::_exit(7);
  // Waits until the reaper has taken the child, so that Wait below has to answer from the kept
  // status and cannot collect the child itself.
  EXPECT_TRUE(AgentTests::PollUntil([&] { return !ChildRegistry::IsUnreaped(registered); }));
  const ChildWaitResult result = ChildRegistry::Wait(registered);
  EXPECT_EQ(result.state, ChildWaitState::Ended);
  ASSERT_TRUE(result.statusKnown);
  EXPECT_EQ(WEXITSTATUS(result.status), 7);
}

TEST_F(AgentRoutines, TheSelfImposedRestartEndsWithTheStop) {
  const auto child = RunChild("AgentRoutinesChild.DISABLED_SelfImposedRestart");
  EXPECT_EQ(child.status, 0) << child.out << child.err;
  EXPECT_NE(child.out.find("steps 2 made 1 destroyed 1 result 1"), std::string::npos) << child.out;
  EXPECT_NE(child.out.find("already stopping: steps 0 result 1"), std::string::npos) << child.out;
}

// At file scope because the hooks are lambdas without captures. The tests that use them run in a
// child of their own, where the counts start at zero.
int steps = 0, made = 0, destroyed = 0;

TEST(AgentRoutinesChild, DISABLED_SelfImposedRestart) {
  AssertMainThread();
  StorageLocations::SetStorageLocation(FileLocation(StorageFolder()));
  RestartActionHooks& hooks = TheRestartActionHooks();
  // The address serves as a non-null handle; the other hooks here ignore it.
  hooks.make = [] () -> void* { ++made; return &made; };
  hooks.step = [](void*, std::int64_t budget) {
    // A wrong budget fails the child's test, which reaches the parent as a non-zero exit status.
    EXPECT_EQ(budget, 1'000'000);
    // The restart action asks for the stop on its second step.
    if (++steps == 2) ControlManager::Instance().RequestStop(StopReason::kServiceManagerStop);
  };
  hooks.destroy = [](void*) { ++destroyed; };
  const bool result = StartSelfImposedClientRestart();
  std::printf("steps %d made %d destroyed %d result %d\n", steps, made, destroyed, result ? 1 : 0);
  // The stop requested above is still in force, so the second call must succeed at once without a
  // step. The count is cleared so that the printed number belongs to that call alone.
  steps = 0;
  const bool again = StartSelfImposedClientRestart();
  std::printf("already stopping: steps %d result %d\n", steps, again ? 1 : 0);
}

TEST_F(AgentRoutines, ARestartActionThatNeverStopsTheAgentTimesOut) {
  const auto child = RunChild("AgentRoutinesChild.DISABLED_RestartTimesOut");
  EXPECT_EQ(child.status, 0) << child.out << child.err;
  EXPECT_NE(child.out.find("result 0 steps >1"), std::string::npos) << child.out;
}

TEST(AgentRoutinesChild, DISABLED_RestartTimesOut) {
  AssertMainThread();
  StorageLocations::SetStorageLocation(FileLocation(StorageFolder()));
  TheRestartActionHooks().make = [] () -> void* { return &steps; };
  TheRestartActionHooks().step = [](void*, std::int64_t) { ++steps; };
  // The step never asks for a stop, so the result is false once the limit has run out. The limit
  // is passed in to keep the test short.
  const bool result = StartSelfImposedClientRestart(300'000);
  // How many steps fit into the limit depends on the machine, so the line says just whether there
  // was more than one.
  std::printf("result %d steps %s\n", result ? 1 : 0, steps > 1 ? ">1" : "<=1");
}

}  // namespace

namespace {

TEST_F(AgentRoutines, ThePendingCommandSlotIsTakenFirstAndOnce) {
  // The two values arrive as the first and third fields of the command, and the second stays 0.
  // Once it has been taken, the slot reads as code 0, which stands for no command.
  SetPendingCommand(CommandCode::kForceRefresh, 12, 7);
  const ControlCommand taken = CommandSwitch::TakeNext();
  EXPECT_EQ(taken.code, CommandCode::kForceRefresh);
  EXPECT_EQ(taken.first, 12u);
  EXPECT_EQ(taken.second, 0u);
  EXPECT_EQ(taken.third, 7u);
  EXPECT_EQ(TakePendingCommand().code, 0u);
}

TEST_F(AgentRoutines, TheSettingScopeNeedsSomewhereToAnswer) {
  EXPECT_FALSE(SettingScopeCallback(nullptr));
  // Starts from a value the callback is expected to overwrite; the result alone would not show
  // that anything was stored.
  int scope = -1;
  EXPECT_TRUE(SettingScopeCallback(&scope));
  EXPECT_EQ(static_cast<std::uint32_t>(scope), ClientSettings::GetActionLockController());
}

TEST_F(AgentRoutines, TheUsageSwitchStaysOffUntilTurnedOn) {
  AppUsageSummary::ResetForTesting();
  int marker = 0;
  AppUsageRefreshIfEnabled(false);
  // Marking hands its argument back whether the switch is on or off, but while it is off no
  // refresh is asked for.
  EXPECT_EQ(AppUsageMarkDirty(&marker), &marker);
  EXPECT_FALSE(AppUsageSummary::Instance().RefreshNeeded());
  AppUsageRefreshIfEnabled(true);
  // Turning the switch on refreshes the summary by itself, so the need for a refresh seen below
  // comes from this mark.
  AppUsageMarkDirty(&marker);
  EXPECT_TRUE(AppUsageSummary::Instance().RefreshNeeded());
  AppUsageSummary::ResetForTesting();
}

TEST_F(AgentRoutines, WithNobodyWatchingTheUsageRefreshWaitsForItsReaders) {
  AppUsageSummary::ResetForTesting();
  AppUsageSummary& summary = AppUsageSummary::Instance();
  AppUsageRefreshIfEnabled(true);
  const std::int64_t first = summary.LastRefreshTime();
  EXPECT_NE(first, 0) << "turning the switch on refreshes";
  EXPECT_FALSE(summary.RefreshNeeded());
  // The preconditions of this test: with an observer or an enabled summary, somebody would be
  // watching.
  ASSERT_FALSE(summary.HasObserver());
  ASSERT_FALSE(summary.SummaryEnabled());
  // Passing false does not turn the switch off again. As it is already on, the call marks the
  // summary as stale and leaves the refresh to the next reader.
  AppUsageRefreshIfEnabled(false);
  EXPECT_EQ(summary.LastRefreshTime(), first) << "no walk of the process table";
  EXPECT_TRUE(summary.RefreshNeeded());
  summary.RefreshIfMarked();
  EXPECT_FALSE(summary.RefreshNeeded()) << "a reader refreshes the marked summary";
  AppUsageSummary::ResetForTesting();
}

}  // namespace
