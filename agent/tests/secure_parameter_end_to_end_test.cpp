// The real agent running actions whose parameter came encrypted for this computer alone: the
// action site's content file is encrypted for the agent's key (its file list entry carries the
// key of the file and of its secure parameters), the agent decrypts it and uses the value, and
// writes it into no log line, report or output but where the script itself stores it; a kill
// -9 mid-action and the next life change nothing of that. The same action with a plain
// parameter is logged in full.
#include <gtest/gtest.h>
#include <openssl/obj_mac.h>
#include <openssl/sha.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/client_certificate_deployment.h"
#include "agent/tests/end_to_end_support.h"
#include "crypto/file_metadata.h"
#include "crypto/symmetric_cipher.h"
#include "xml/mime/file_digests.h"
#include "testsupport/http_peers.h"
#include "testsupport/peer.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;
using CoreTests::WriteFile;

const std::string kSecret = "Qv7secretXkT";
// A space, a quote, "%", "/", a non-ASCII character and a control byte.
const std::string kSpecialSecret = "Zu8 \"%/\xc3\xa9\x07Wq";
const std::string kPlain = "Pl4inValueMz";
const std::string kKey = TestPeer::Bytes(32, 41);
const std::string kIV = TestPeer::Bytes(16, 42);

std::string Sha1(const std::string& bytes) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

// AES-256-CBC under the test key, as the server encrypts a file for one computer.
std::string Encrypted(const std::string& plain) {
  return TestPeer::RunWithInputFile("openssl enc -aes-256-cbc -e -nosalt -K " + TestPeer::Hex(kKey) + " -iv " +
                                        TestPeer::Hex(kIV) + " -in \"$IN\"",
                                    plain);
}

// The secure form of a parameter value: Base64 of the encryption of its zlib stream.
std::string SecureValue(const std::string& plain) {
  return TestPeer::TrimTrailingNewlines(TestPeer::RunWithInputFile(
      "python3 -c 'import sys,zlib; sys.stdout.buffer.write(zlib.compress(open(sys.argv[1],\"rb\").read()))' \"$IN\""
      " | openssl enc -aes-256-cbc -e -nosalt -K " +
          TestPeer::Hex(kKey) + " -iv " + TestPeer::Hex(kIV) + " | base64 -w0",
      plain));
}

class SecureParameterEndToEnd : public AuthenticatingRelayEndToEnd {
 protected:
  // Writes the value into the site's append file and a copy of it, stores it in a setting,
  // waits for its go file, then fails a copy whose source path holds the value.
  ScriptAction Action(int id, bool secure, const std::string& relevance, const std::string& secret = kSecret) const {
    const std::string r = root.Path(), n = std::to_string(id);
    const std::string parameter = "action-parameter: \"secret\"=" +
                                  (secure ? "secure \"" + SecureValue(secret) + "\"" : "\"" + kPlain + "\"") +
                                  "\r\n";
    return ScriptAction(id,
                        "appendfile {parameter \"secret\"}\r\n"
                        "copy __appendfile \"" + r + "/out" + n + "\"\r\n"
                        "setting \"_Test_Secret" + n + "\"=\"{parameter \"secret\"}\" on \"{now}\" for client\r\n"
                        "pause while {not exists file \"" + r + "/go" + n + "\"}\r\n"
                        "copy \"" + r + "/missing/{parameter \"secret\"}/file\" \"" + r + "/copied" + n + "\"",
                        "", relevance + " and not exists file \"" + r + "/out" + n + "\"", parameter);
  }

  // An origin on 127.0.0.2 that answers every request "404 Not Found", and logs it.
  void StartMissingOrigin() {
    WriteFile(root.Path() + "/origin.json",
              "{\"routes\": {}, \"default\": {\"raw\": \"HTTP/1.1 404 Not Found\\r\\nContent-Length: 0\\r\\n\\r\\n\", "
              "\"then\": \"keep\"}}");
    origin = std::make_unique<TestPeer::HttpPeerProcess>(std::vector<std::string>{
        "origin", "--script", root.Path() + "/origin.json", "--log", root.Path() + "/origin.log"});
    ASSERT_TRUE(origin->Ready());
  }
  std::string OriginBase() const { return "http://127.0.0.2:" + std::to_string(origin->Port()); }

  // Writes the value into the append file and a copy of it, waits for its go file, then asks the
  // origin for a file whose URL carries the value percent-encoded; the origin has no such file.
  ScriptAction DownloadAction(int id, const std::string& relevance) const {
    const std::string r = root.Path(), n = std::to_string(id);
    return ScriptAction(id,
                        "appendfile {parameter \"secret\"}\r\n"
                        "copy __appendfile \"" + r + "/out" + n + "\"\r\n"
                        "pause while {not exists file \"" + r + "/go" + n + "\"}\r\n"
                        "download now as fetched" + n + " " + OriginBase() +
                            "/missing/{percent encode (parameter \"secret\" as binary_string)}",
                        "", relevance + " and not exists file \"" + r + "/out" + n + "\"",
                        "action-parameter: \"secret\"=secure \"" + SecureValue(kSpecialSecret) + "\"\r\n");
  }

  // The relay serves version 2 of the action site: a new content file encrypted for the agent's
  // key, which the entry's encrypted data gives the agent.
  void ServeEncrypted(const std::string& content) {
    Shell("openssl x509 -in '" + Certificate() + "' -pubkey -noout > '" + root.Path() + "/agent.pub'");
    const std::string body = Encrypted(content);
    ASSERT_FALSE(body.empty());
    OpenSSLHashValue digest;
    digest.Assign(UText(Sha1(content)), NID_sha1);
    const std::string metadata =
        FormatFileMetadata(MakeEncryptedSpec(UText(kIV), UText(kKey)), content.size(), digest);
    const std::string encryptedData = TestPeer::TrimTrailingNewlines(TestPeer::RunWithInputFile(
        "openssl pkeyutl -encrypt -pubin -inkey '" + root.Path() +
            "/agent.pub' -pkeyopt rsa_padding_mode:oaep -in \"$IN\" | base64 -w0",
        metadata));
    ASSERT_FALSE(encryptedData.empty());
    const std::string list = "Content-Type: multipart/x-directory2; boundary=\"ent\"\r\nVersion: 2\r\n\r\n"
                             "--ent\r\n\r\nurl: " + Base() + "/files/secure.qvf\r\ntype: FILE\r\n"
                             "modified: Mon, 21 Dec 2026 10:00:00 +0000\r\nname: secure.qvf\r\nsize: " +
                             std::to_string(body.size()) + "\r\nsha1: " + TestPeer::Hex(Sha1(body)) +
                             "\r\nencrypted-data: " + encryptedData + "\r\n\r\n--ent--\r\n";
    relay->SetScript(StandardRelayScript(
        deployment, Base(), "",
        {AuthenticatingRegistration(), PrefixRoute("/files/secure.qvf", "", body),
         PrefixRoute("/cgi-bin/gather.exe/vuzazuvede", "", deployment.Sign(list))}));
  }

  static void Shell(const std::string& command) {
    int status = -1;
    const std::string output = TestPeer::Run(command + " 2>&1", &status);
    ASSERT_EQ(status, 0) << command << "\n" << output;
  }

  // Asks the agent to gather the action site until version 2 is taken.
  bool GatherVersion2(const AgentProcess& agent) {
    return PollUntil(
        [&] {
          SendDatagram(Tvk10(++commandId_, 2, 5));
          return agent.WaitForLog("Successful Synchronization with site 'ActionSite' (version 2)",
                                  std::chrono::seconds(2));
        },
        std::chrono::seconds(120));
  }

  bool Exists(const std::string& name) const { return std::filesystem::exists(root.Path() + "/" + name); }

  // Every file below the root that holds `text`, by path relative to the root.
  std::vector<std::string> FilesHolding(const std::string& text) const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root.Path())) {
      if (!entry.is_regular_file()) continue;
      if (ReadFile(entry.path().string()).find(text) != std::string::npos)
        found.push_back(std::filesystem::relative(entry.path(), root.Path()).string());
    }
    return found;
  }

  std::uint32_t commandId_ = 900;
  std::unique_ptr<TestPeer::HttpPeerProcess> origin;
};

TEST_F(SecureParameterEndToEnd, ASecureValueIsUsedButNeverLoggedAcrossAKillWhileTheControlIsLoggedInFull) {
  const std::string r = root.Path();
  Install(root, SettingLine("_TVKClient_EMsg_Detail", "10") + SettingLine("_TVKClient_EMsg_File", r + "/events.log"));
  SetRoutes({authority->IssueRoute("/key-exchange")});
  ASSERT_NO_FATAL_FAILURE(Enrol());
  // 32 (plain) and 33 (secure) run through; then 31 (secure), killed at its pause.
  for (const char* name : {"go32", "go33"}) WriteFile(r + "/" + name, "");
  const std::string afterBoth = "exists file \"" + r + "/out32\" and exists file \"" + r + "/out33\"";
  ASSERT_NO_FATAL_FAILURE(ServeEncrypted(ScriptActionsFile(
      deployment, {Action(32, false, "true"), Action(33, true, "true"), Action(31, true, afterBoth)})));
  {
    const std::size_t seen = ReportBodiesOf(*relay).size();
    AgentProcess agent(root, LocalAgentOptions());
    ASSERT_TRUE(GatherVersion2(agent)) << root.LogText();
    for (const int id : {32, 33})
      EXPECT_TRUE(agent.WaitForLog("(action:" + std::to_string(id) + ") ending action", std::chrono::seconds(120)))
          << id << "\n" << root.LogText();
    ASSERT_TRUE(agent.WaitForLog("Paused pause while", std::chrono::seconds(120))) << root.LogText();
    // The relay has heard both results.
    for (const int id : {32, 33})
      ASSERT_TRUE(ReportedAfter(*relay, seen, id, ":s=Executed:", std::chrono::seconds(120)))
          << id << "\n" << root.LogText();
    agent.Signal(SIGKILL);
    agent.Wait();
    EXPECT_EQ(agent.StandardError().find(kSecret), std::string::npos) << agent.StandardError();
  }
  EXPECT_TRUE(SettingsFileHolds(root, "_Test_Secret31", kSecret));
  // The next life ends the action it finds running; the relay offers only the older version.
  SetRoutes({authority->IssueRoute("/key-exchange")});
  {
    const std::size_t seen = ReportBodiesOf(*relay).size();
    AgentProcess agent(root, LocalAgentOptions());
    ASSERT_TRUE(agent.WaitForLog("(action:31) ending action (client restarted)", std::chrono::seconds(120)))
        << root.LogText();
    ASSERT_TRUE(ReportedAfter(*relay, seen, 31, ":s=Executed:", std::chrono::seconds(120))) << root.LogText();
    agent.Signal(SIGTERM);
    EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
    EXPECT_EQ(agent.StandardError().find(kSecret), std::string::npos) << agent.StandardError();
  }
  // Decrypted and used: the append file's copy and the setting hold the value.
  for (const char* name : {"/out31", "/out33"}) EXPECT_EQ(ReadFile(r + name), kSecret + "\n");
  EXPECT_TRUE(SettingsFileHolds(root, "_Test_Secret33", kSecret));
  EXPECT_EQ(ReadFile(r + "/out32"), kPlain + "\n");

  const std::string log = root.LogText();
  const std::string events = ReadFile(r + "/events.log");
  // The control is logged in full, its command texts and the failed copy's path with it.
  EXPECT_NE(log.find("appendfile " + kPlain), std::string::npos) << log;
  EXPECT_NE(log.find("failed for CopyFile (" + r + "/missing/" + kPlain + "/file, " + r + "/copied32)"),
            std::string::npos)
      << log;
  EXPECT_NE(events.find("/missing/" + kPlain + "/file"), std::string::npos);
  // The secure value is in no line; the failure that names its path names it masked.
  EXPECT_EQ(log.find(kSecret), std::string::npos) << log;
  EXPECT_EQ(events.find(kSecret), std::string::npos) << events;
  EXPECT_NE(log.find("Command failed (Copy of '" + r + "/missing/****/file' to"), std::string::npos) << log;
  EXPECT_NE(log.find("failed for CopyFile (" + r + "/missing/****/file, " + r + "/copied33)"), std::string::npos)
      << log;
  // Its command texts are left out from the first line on.
  EXPECT_NE(log.find("Command succeeded appendfile (action:33)"), std::string::npos) << log;
  for (const std::string& report : ReportBodiesOf(*relay)) EXPECT_EQ(report.find(kSecret), std::string::npos);
  EXPECT_EQ(ReadFile(relay->LogPath()).find(kSecret), std::string::npos);

  // Where the value rests: the files the scripts wrote and the settings they stored.
  for (const std::string& path : FilesHolding(kSecret)) {
    const std::string name = std::filesystem::path(path).filename().string();
    EXPECT_TRUE(name == "out31" || name == "out33" || name == "__appendfile" ||
                name.rfind("tvkclient.config", 0) == 0)
        << path;
  }
}

// A secure value shorter than the mask is masked where it stands alone, as the failed copy's path
// segment, and nowhere inside a word or a number: the lines of its action stay readable.
TEST_F(SecureParameterEndToEnd, AShortSecureValueIsMaskedOnlyWhereItStandsAlone) {
  const struct {
    int id;
    std::string secret;
  } cases[] = {{35, "e"}, {40, "0"}};
  const std::string r = root.Path();
  Install(root, SettingLine("_TVKClient_EMsg_Detail", "10") + SettingLine("_TVKClient_EMsg_File", r + "/events.log"));
  SetRoutes({authority->IssueRoute("/key-exchange")});
  ASSERT_NO_FATAL_FAILURE(Enrol());
  std::vector<ScriptAction> actions;
  for (const auto& c : cases) {
    WriteFile(r + "/go" + std::to_string(c.id), "");
    actions.push_back(Action(c.id, true, "true", c.secret));
  }
  ASSERT_NO_FATAL_FAILURE(ServeEncrypted(ScriptActionsFile(deployment, actions)));
  AgentProcess agent(root, LocalAgentOptions());
  ASSERT_TRUE(GatherVersion2(agent)) << root.LogText();
  for (const auto& c : cases)
    ASSERT_TRUE(agent.WaitForLog("(action:" + std::to_string(c.id) + ") ending action", std::chrono::seconds(120)))
        << c.id << "\n" << root.LogText();
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();

  const std::string log = root.LogText();
  const std::string events = ReadFile(r + "/events.log");
  for (const auto& c : cases) {
    const std::string n = std::to_string(c.id);
    SCOPED_TRACE(n);
    EXPECT_EQ(ReadFile(r + "/out" + n), c.secret + "\n");
    EXPECT_TRUE(SettingsFileHolds(root, "_Test_Secret" + n, c.secret));
    EXPECT_NE(log.find("Command succeeded appendfile (action:" + n + ")"), std::string::npos) << log;
    EXPECT_NE(log.find("Command failed (Copy of '" + r + "/missing/****/file' to"), std::string::npos) << log;
    for (const std::string& text : {log, events})
      EXPECT_EQ(text.find("/missing/" + c.secret + "/"), std::string::npos) << text;
  }
}

// The forms in which the agent would write the value into a line: a URL carries it
// percent-encoded, and the log escaping, the string form of "percent encode" and a byte-form
// path's hexadecimal are its other encoders. Named, so that a failure never prints the value.
TEST_F(SecureParameterEndToEnd, ASecureValueAFailedDownloadURLCarriesEncodedIsLoggedInNoForm) {
  const struct {
    const char* name;
    std::string text;
  } forms[] = {
      {"as it is", kSpecialSecret},
      {"log-escaped", "Zu8 \"%/\xc3\xa9\\x07Wq"},
      {"percent-encoded as bytes", "Zu8%20%22%25%2f%c3%a9%07Wq"},
      {"percent-encoded as a string", "Zu8 \"%25/%c3%a9%07Wq"},
      {"hexadecimal", "5a7538202225" "2fc3a9075771"},
  };
  const std::string r = root.Path();
  const std::string encoded = forms[2].text;
  Install(root, SettingLine("_TVKClient_EMsg_Detail", "10") + SettingLine("_TVKClient_EMsg_File", r + "/events.log"));
  SetRoutes({authority->IssueRoute("/key-exchange")});
  ASSERT_NO_FATAL_FAILURE(Enrol());
  ASSERT_NO_FATAL_FAILURE(StartMissingOrigin());
  // 43 fails its download; then 44, killed at its pause.
  WriteFile(r + "/go43", "");
  ASSERT_NO_FATAL_FAILURE(ServeEncrypted(ScriptActionsFile(
      deployment, {DownloadAction(43, "true"), DownloadAction(44, "exists file \"" + r + "/out43\"")})));
  std::vector<std::string> errors;
  {
    const std::size_t seen = ReportBodiesOf(*relay).size();
    AgentProcess agent(root, LocalAgentOptions());
    ASSERT_TRUE(GatherVersion2(agent)) << root.LogText();
    ASSERT_TRUE(agent.WaitForLog("(action:43) ending action", std::chrono::seconds(120))) << root.LogText();
    ASSERT_TRUE(agent.WaitForLog("Paused pause while", std::chrono::seconds(120))) << root.LogText();
    ASSERT_TRUE(ReportedAfter(*relay, seen, 43, ":s=Executed:", std::chrono::seconds(120))) << root.LogText();
    agent.Signal(SIGKILL);
    agent.Wait();
    errors.push_back(agent.StandardError());
  }
  SetRoutes({authority->IssueRoute("/key-exchange")});
  {
    const std::size_t seen = ReportBodiesOf(*relay).size();
    AgentProcess agent(root, LocalAgentOptions());
    ASSERT_TRUE(agent.WaitForLog("(action:44) ending action (client restarted)", std::chrono::seconds(120)))
        << root.LogText();
    ASSERT_TRUE(ReportedAfter(*relay, seen, 44, ":s=Executed:", std::chrono::seconds(120))) << root.LogText();
    agent.Signal(SIGTERM);
    EXPECT_EQ(agent.Wait(), 0);
    errors.push_back(agent.StandardError());
  }
  // Used: the origin was asked for the URL that carries it, and the failure names that URL masked.
  EXPECT_NE(ReadFile(r + "/origin.log").find("/missing/" + encoded), std::string::npos);
  const std::string log = root.LogText();
  const std::string events = ReadFile(r + "/events.log");
  EXPECT_NE(log.find("Command failed (Can't download file '"), std::string::npos);
  EXPECT_NE(log.find("'" + OriginBase() + "/missing/****' http failure code"), std::string::npos);
  EXPECT_NE(events.find("Download error:"), std::string::npos);
  EXPECT_EQ(ReadFile(r + "/out43"), kSpecialSecret + "\n");

  const std::vector<std::string> reports = ReportBodiesOf(*relay);
  const std::string relayLog = ReadFile(relay->LogPath());
  for (const auto& form : forms) {
    EXPECT_EQ(relayLog.find(form.text), std::string::npos) << "relay log, " << form.name;
    EXPECT_EQ(log.find(form.text), std::string::npos) << "client log, " << form.name;
    EXPECT_EQ(events.find(form.text), std::string::npos) << "event log, " << form.name;
    for (const std::string& error : errors) EXPECT_EQ(error.find(form.text), std::string::npos) << form.name;
    for (const std::string& report : reports) EXPECT_EQ(report.find(form.text), std::string::npos) << form.name;
    // Beside the origin's own record of the request, the value rests only where the script put it.
    for (const std::string& path : FilesHolding(form.text)) {
      const std::string name = std::filesystem::path(path).filename().string();
      EXPECT_TRUE(name == "out43" || name == "out44" || name == "__appendfile" ||
                  name.rfind("tvkclient.config", 0) == 0 || path == "origin.log")
          << path << ", " << form.name;
    }
  }
}

}  // namespace
