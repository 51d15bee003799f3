#include "agent/tests/end_to_end_support.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "agent/core/tests/core_test_support.h"
#include "sites/gather/tests/gather_test_support.h"
#include "testsupport/peer.h"

namespace AgentTests {

using CoreTests::ReadFile;
using CoreTests::WriteFile;
using GatherTests::JsonText;

std::string BigEndian(std::uint32_t value) {
  const char bytes[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
                         static_cast<char>(value)};
  return std::string(bytes, 4);
}

std::string Tvk10(std::uint32_t id, std::uint32_t code, std::uint32_t parameter) {
  return "TVK10" + BigEndian(id) + BigEndian(code) + BigEndian(parameter) + "DONE";
}
std::string Tvk11(std::uint32_t id, std::uint32_t code, std::uint32_t first, std::uint32_t second) {
  return "TVK11" + BigEndian(id) + BigEndian(code) + BigEndian(first) + BigEndian(second) + "DONE";
}

void SendDatagram(const std::string& bytes, const char* address) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(kListenPort);
  ::inet_pton(AF_INET, address, &to.sin_addr);
  EXPECT_EQ(::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
            static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

std::size_t CountOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

LocalDeployment::LocalDeployment(std::string folder) : folder_(std::move(folder)) {
  std::filesystem::copy(TVK_TEST_DEPLOYMENT, folder_, std::filesystem::copy_options::recursive);
}

void LocalDeployment::WriteMasthead(const std::string& path, int port) const {
  WriteMasthead(path, std::to_string(port));
}

void LocalDeployment::WriteMasthead(const std::string& path, const std::string& relay) const {
  TestPeer::Run("bash " + std::string(TVK_SOURCE_DIR) + "/scripts/make_deployment.sh " + folder_ + " " + path + " " +
                relay);
}

void LocalDeployment::WriteMastheadWith(const std::string& path, const std::string& headers) const {
  std::string masthead = ReadFile(folder_ + "/masthead.eml");
  masthead.insert(masthead.find("\r\n") + 2, headers);
  WriteFile(folder_ + "/masthead-with.eml", masthead);
  TestPeer::Run("cd '" + folder_ + "' && openssl smime -sign -in masthead-with.eml -signer action-signer.pem -inkey "
                "action-signer.key -md sha256 -certfile registrar-sha384.pem -out '" + path + "'");
}

void LocalDeployment::IssueSignerFor(const std::string& host) const {
  TestPeer::Run("cd '" + folder_ + "' && printf 'basicConstraints=CA:false\\nkeyUsage=critical,digitalSignature\\n' > "
                "action-signer.ext && openssl genrsa -out action-signer.key 2048 2>/dev/null && openssl req -new -key "
                "action-signer.key -subj '/O=Local Deployment/CN=Action Site Signer/name=Server:" + host +
                "' -out action-signer.csr && openssl x509 -req -in action-signer.csr -CA registrar-sha384.pem -CAkey "
                "registrar-sha384.key -set_serial 4243 -days 3650 -sha256 -extfile action-signer.ext -out "
                "action-signer.pem 2>/dev/null");
}

namespace {
constexpr char kProxyUser[] = "agent";
constexpr char kProxyPassword[] = "pr0xy-s3cret";
}  // namespace

AgentProxy::AgentProxy(const std::string& user, int port)
    : process_(std::vector<std::string>{"proxy", "--user", user.empty() ? kProxyUser : user, "--password", kProxyPassword,
                                        "--log", log_.Log(), "--port", std::to_string(port)}) {}

std::string AgentProxy::Settings() const {
  return SettingLine("_TVKClient_Comm_ProxyServer", "127.0.0.1") +
         SettingLine("_TVKClient_Comm_ProxyPort", std::to_string(process_.Port())) +
         SettingLine("_TVKClient_Comm_ProxyUser", kProxyUser) + SettingLine("_TVKClient_Comm_ProxyPass", kProxyPassword);
}

namespace {
// `option` of `section` in the agent's settings file, "<absent>" without one.
std::string SettingsFileEntry(const AgentRoot& root, const std::string& section, const std::string& option) {
  return TestPeer::TrimTrailingNewlines(TestPeer::Run(
      "python3 -c \"import configparser,sys\n"
      "c=configparser.RawConfigParser(strict=False)\n"
      "c.optionxform=str\n"
      "c.read(sys.argv[1])\n"
      "s=sys.argv[3]\n"
      "print(c.get(s,sys.argv[2]) if c.has_option(s,sys.argv[2]) else '<absent>')\" '" +
      root.StorageFolder() + "/tvkclient.config' '" + option + "' '" + section + "'"));
}
}  // namespace

std::string GlobalOptionOf(const AgentRoot& root, const std::string& name) {
  return SettingsFileEntry(root, "Software\\Vantor\\MastrelClient\\GlobalOptions", name);
}

std::string ClientSettingOf(const AgentRoot& root, const std::string& name, const std::string& field) {
  return SettingsFileEntry(root, kSettingsKey + name, field);
}

void StandInShutdownCommand(const std::string& root, const std::string& calls) {
  std::filesystem::create_directories(root + "/usr/sbin");
  const std::string program = root + "/usr/sbin/shutdown";
  WriteFile(program, "#!/bin/sh\necho \"$@\" >> " + calls + "\n");
  ::chmod(program.c_str(), 0755);
}

std::string LocalDeployment::Sign(const std::string& content) const {
  WriteFile(folder_ + "/content.eml", content);
  TestPeer::Run("cd " + folder_ +
                " && openssl smime -sign -in content.eml -signer action-signer.pem -inkey action-signer.key "
                "-md sha256 -certfile registrar-sha384.pem -out signed.eml");
  return ReadFile(folder_ + "/signed.eml");
}

std::string ActionFile(const LocalDeployment& deployment, int id, const std::string& script,
                       const std::string& headers, const std::string& relevance) {
  const std::string action =
      "Content-Type: multipart/related; type=\"application/x-vantor-zozureva-action\"; boundary=rel\r\n"
      "x-tarnel-id: " + std::to_string(id) + "\r\nx-relevant-when: " + relevance + "\r\n"
      "x-vantor-minimum-required-client-version: 7.0.0.0\r\n" + headers + "\r\n"
      "--rel\r\nContent-Type: text/plain\r\nSubject: Write a file\r\n\r\nWrites a file\r\n"
      "--rel\r\nContent-Type: application/x-vantor-zozureva-action\r\n\r\n" +
      deployment.Sign("Content-Type: application/x-sh\r\n\r\n" + script + "\r\n") + "\r\n--rel--\r\n";
  return "Content-Type: multipart/digest; boundary=b\r\n\r\n--b\r\n" + action + "--b--\r\n";
}

ScriptAction HeldAction(const std::string& root, int id) {
  const std::string n = std::to_string(id);
  return {id, "wait /bin/sh -c \"echo started >> " + root + "/runs" + n + "; while [ ! -e " + root + "/release" + n +
                  " ] && [ -d " + root + " ]; do sleep 0.1; done\""};
}

ScriptAction TriggeredAction(const std::string& root) {
  return {61, "wait /bin/sh -c \"echo ran >> " + root + "/runs61\"", "",
          "exists file \"" + root + "/go61\" and not exists file \"" + root + "/runs61\""};
}

std::vector<ScriptAction> RunOnceActions(const std::string& root) {
  return {{91, "wait /bin/sh -c \"echo ran >> " + root + "/runs91\""},
          {92, "folder create \"" + root + "/made92\"", "", "not exists folder \"" + root + "/made92\""}};
}

std::string ScriptActionMessage(const LocalDeployment& deployment, const ScriptAction& action) {
  const std::string boundary = "rel" + std::to_string(action.id);
  return "Content-Type: multipart/related; type=\"application/x-vantor-zozureva-action\"; boundary=" + boundary +
         "\r\nx-tarnel-id: " + std::to_string(action.id) + "\r\nx-relevant-when: " + action.relevance + "\r\n" +
         "x-vantor-minimum-required-client-version: 7.0.0.0\r\n" + action.headers + "\r\n--" + boundary +
         "\r\nContent-Type: text/plain\r\nSubject: Action " + std::to_string(action.id) + "\r\n\r\nDoes it\r\n--" +
         boundary + "\r\nContent-Type: application/x-vantor-zozureva-action\r\n\r\n" +
         deployment.Sign("Content-Type: application/x-Tarnel-Windows-Shell\r\n" + action.scriptHeaders + "\r\n" +
                         action.script + "\r\n") +
         "\r\n--" + boundary + "--\r\n";
}

std::string NestedDigestMessage(const LocalDeployment& deployment, const NestedDigest& digest) {
  const std::string boundary = "grp" + std::to_string(digest.id);
  std::string text = "Content-Type: multipart/digest; boundary=" + boundary + "\r\nx-tarnel-id: " +
                     std::to_string(digest.id) + "\r\nx-relevant-when: " + digest.relevance + "\r\nSubject: Group " +
                     std::to_string(digest.id) + "\r\nx-vantor-minimum-required-client-version: 7.0.0.0\r\n" +
                     digest.headers + "\r\n";
  for (const ScriptAction& member : digest.members)
    text += "--" + boundary + "\r\n" + ScriptActionMessage(deployment, member);
  return text + "--" + boundary + "--\r\n";
}

std::string ScriptActionsFile(const LocalDeployment& deployment, const std::vector<ScriptAction>& actions,
                              const std::vector<NestedDigest>& digests) {
  std::string text = "Content-Type: multipart/digest; boundary=b\r\n\r\n";
  for (const ScriptAction& action : actions) text += "--b\r\n" + ScriptActionMessage(deployment, action);
  for (const NestedDigest& digest : digests) text += "--b\r\n" + NestedDigestMessage(deployment, digest);
  return text + "--b--\r\n";
}

std::string AnalysisItem(int id, const std::vector<Property>& properties, const std::string& period) {
  std::string digest = "Content-Type: multipart/digest; boundary=props\r\n\r\n";
  const std::string periodHeader = period.empty() ? "" : "x-relevance-evaluation-period: " + period + "\r\n";
  for (const Property& p : properties)
    digest += "--props\r\nContent-Type: application/x-vantor-zozureva-property\r\nx-property-id: " +
              std::to_string(p.id) + "\r\n" + periodHeader + "\r\n" + p.relevance + "\r\n";
  digest += "--props--\r\n";
  return "--b\r\nContent-Type: multipart/related; boundary=item\r\nx-tarnel-id: " + std::to_string(id) +
         "\r\nx-relevant-when: true\r\nSubject: Inventory\r\n\r\n--item\r\nContent-Type: text/plain\r\n\r\n"
         "An analysis\r\n--item\r\nContent-Type: application/x-vantor-analysis-template\r\n\r\n" +
         digest + "--item--\r\n";
}

std::string ActivationItem(int id, int analysis, const std::vector<Property>& properties) {
  std::string text = "--b\r\nContent-Type: multipart/related; type=\"application/x-vantor-zozureva-analysis\"; "
                     "boundary=act\r\nx-tarnel-id: " + std::to_string(id) +
                     "\r\nx-relevant-when: true\r\nSubject: Activation\r\n\r\n--act\r\nContent-Type: text/plain\r\n\r\n"
                     "Activates\r\n";
  for (const Property& p : properties)
    text += "--act\r\nContent-Type: application/x-vantor-zozureva-property-reference\r\ntarnel-context: " +
            std::to_string(analysis) + "\r\nsite-context: ActionSite\r\nx-property-id: " + std::to_string(p.id) +
            "\r\nx-result-id: " + std::to_string(1000 + p.id) + "\r\n\r\nref\r\n";
  return text + "--act--\r\n";
}

std::string FileList(const std::string& base, const std::string& name, const std::string& content) {
  return VersionedFileList(base, 1, {{name, content}});
}

std::string VersionedFileList(const std::string& base, int version,
                              const std::vector<std::pair<std::string, std::string>>& files) {
  std::string list = "Content-Type: multipart/x-directory2; boundary=\"ent\"\r\nVersion: " + std::to_string(version) +
                     "\r\n\r\n";
  for (const auto& [name, content] : files)
    list += "--ent\r\n\r\nurl: " + base + "/files/" + name +
            "\r\ntype: FILE\r\nmodified: Mon, 21 Dec 2026 10:00:00 +0000\r\nname: " + name +
            "\r\nsize: " + std::to_string(content.size()) + "\r\nsha1: " + GatherTests::Sha1Hex(content) + "\r\n\r\n";
  return list + "--ent--\r\n";
}

std::string PrefixRoute(const std::string& prefix, const std::string& headers, const std::string& body) {
  return "{\"prefix\": " + JsonText(prefix) + ", \"status\": 200, \"headers\": {" + headers +
         "}, \"body\": " + JsonText(body) + "}";
}

std::string PlainItem(int id, const std::string& relevance) {
  return "--b\r\nContent-Type: text/plain\r\nx-tarnel-id: " + std::to_string(id) + "\r\nx-relevant-when: " + relevance +
         "\r\nSubject: Fact " + std::to_string(id) + "\r\n\r\nA fact.\r\n";
}

std::string DigestContent(const std::string& items) {
  return "Content-Type: multipart/digest; boundary=b\r\n\r\n" + items + "--b--\r\n";
}

std::string QuestionAnalysis(int id, const std::vector<Property>& questions) {
  std::string part = "--b\r\nContent-Type: application/x-vantor-zozureva-analysis\r\nx-tarnel-id: " +
                     std::to_string(id) + "\r\nx-relevant-when: true\r\nSubject: Questions\r\n\r\n";
  for (const Property& q : questions) part += "q" + std::to_string(q.id) + ": " + q.relevance + "\r\n";
  return part;
}

std::string AnswerOf(const std::string& report, int id) {
  const std::string start = "\r\n" + std::to_string(id) + ": ";
  const std::size_t at = report.find(start);
  if (at == std::string::npos) return "";
  const std::size_t from = at + start.size();
  return report.substr(from, report.find("\r\n", from) - from);
}

bool BuildLocale(const std::string& folder, const std::string& name) {
  std::filesystem::create_directories(folder);
  const std::size_t dot = name.find('.');
  TestPeer::Run("localedef -i " + name.substr(0, dot) + " -f " + name.substr(dot + 1) + " '" + folder + "/" + name +
                "' 2>&1");
  return std::filesystem::exists(folder + "/" + name);
}

std::string EvalqOutput(const AgentRoot& root, const std::vector<std::string>& questions,
                        const std::vector<std::string>& environment) {
  const std::string input = root.Path() + "/evalq-questions.txt";
  std::string lines;
  for (const std::string& q : questions) lines += q + "\n";
  WriteFile(input, lines);
  // env takes its removals before its assignments.
  std::string removals, assignments;
  for (const std::string& change : environment)
    (change.find('=') == std::string::npos ? removals : assignments) +=
        change.find('=') == std::string::npos ? " -u " + change : " '" + change + "'";
  return TestPeer::Run("env" + removals + assignments + " 'TVK_ROOT=" + root.Path() + "' '" + EVALQ_PROGRAM + "' < '" +
                       input + "' 2>&1");
}

std::vector<std::string> ReportSectionBody(const std::string& report, const std::string& field) {
  std::vector<std::string> lines;
  std::size_t at = report.find("\r\n" + field + "\r\n");
  if (at == std::string::npos) return lines;
  at = report.find("\r\n\r\n", at);
  if (at == std::string::npos) return lines;
  at += 4;
  for (;;) {
    const std::size_t end = report.find("\r\n", at);
    if (end == std::string::npos) break;
    const std::string line = report.substr(at, end - at);
    if (line == "===") break;
    lines.push_back(line);
    at = end + 2;
  }
  return lines;
}

std::string StandardRelayScript(const LocalDeployment& deployment, const std::string& base, const std::string& content,
                                const std::vector<std::string>& extra) {
  std::string routes;
  for (const std::string& route : extra) routes += route + ", ";
  return "{\"routes\": [" + routes +
         PrefixRoute("/cgi-bin/qxmastrel/clientregister.exe", "\"x-vantor-zozureva-computerid\": \"123,1,52311\"", "") +
         ", " + PrefixRoute("/cgi-bin/gather.exe/vuzazuvede", "", deployment.Sign(FileList(base, "actions.qvf", content))) +
         ", " + PrefixRoute("/files/actions.qvf", "", content) + ", " +
         PrefixRoute("/cgi-bin/post.exe", "\"x-vantor-zozureva-status\": \"1\"", "") + "]}";
}

std::string FullReportRegistrationRoute() {
  return PrefixRoute("/cgi-bin/qxmastrel/clientregister.exe", "\"x-vantor-zozureva-computerid\": \"123,1,52311,1,0\"", "");
}

std::string RegisterRoute(const std::string& extraHeaders) {
  return PrefixRoute("/cgi-bin/qxmastrel/clientregister.exe",
                     "\"x-vantor-zozureva-computerid\": \"123,1,52311\", \"x-vantor-clientregister-version\": "
                     "\"11.0.0.0\", \"x-vantor-localrelay-version\": \"11.0.0.0\"" + extraHeaders,
                     "");
}

void IssueQueryOperator(const LocalDeployment& deployment) {
  int status = -1;
  const std::string output = TestPeer::Run(
      "cd " + deployment.Folder() +
          " && printf 'basicConstraints=critical,CA:true\\nkeyUsage=critical,keyCertSign,cRLSign,digitalSignature\\n' "
          "> signer-ca.ext"
          " && openssl x509 -req -in action-signer.csr -CA registrar-sha384.pem -CAkey registrar-sha384.key"
          " -set_serial 4242 -days 3650 -sha256 -extfile signer-ca.ext -out action-signer.pem"
          " && printf 'basicConstraints=CA:false\\nkeyUsage=critical,digitalSignature\\n' > alice.ext"
          " && openssl req -new -newkey rsa:2048 -nodes -keyout alice.key -subj '/O=Local Deployment/CN=alice'"
          " -out alice.csr && openssl x509 -req -in alice.csr -CA action-signer.pem -CAkey action-signer.key"
          " -set_serial 77 -days 30 -sha256 -extfile alice.ext -out alice.pem"
          " && cat action-signer.pem registrar-sha384.pem > alice-chain.pem 2>&1",
      &status);
  ASSERT_EQ(status, 0) << output;
}

std::string SignedQuery(const LocalDeployment& deployment, std::uint32_t id, const std::string& question,
                        const std::string& headers) {
  WriteFile(deployment.Folder() + "/query.eml",
            "Content-Type: multipart/digest; boundary=\"qq\"\r\nQuery-Issuer-Name: alice\r\nQuery-Issuer-IsMO: 1\r\n"
            "Query-Id: " + std::to_string(id) + "\r\n" + headers + "\r\n--qq\r\nContent-Type: "
            "application/x-vantor-zozureva-property-reference\r\n\r\n" + question + "\r\n--qq--\r\n");
  int status = -1;
  const std::string output = TestPeer::Run("cd " + deployment.Folder() +
                                               " && openssl smime -sign -in query.eml -signer alice.pem -inkey alice.key"
                                               " -md sha256 -certfile alice-chain.pem -out query.signed 2>&1",
                                           &status);
  EXPECT_EQ(status, 0) << output;
  return ReadFile(deployment.Folder() + "/query.signed");
}

std::vector<std::string> FakeClockEnvironment(const std::string& folder) {
  WriteFile(folder + "/clock", "+0\n");
  // libfaketime reads its clock file unlocked from every thread: a race of its own, not the agent's.
  // It also takes over the timed condition waits and calls the C library's own, out of the thread
  // sanitizer's sight: a waiting slot then seems to keep its mutex, and its notifier to lock it
  // twice and race on it.
  WriteFile(folder + "/tsan.supp", "race:libfaketime.so\nmutex:Event::Slot::Notify\nrace:Event::Slot::Notify\n");
  return {std::string("LD_PRELOAD=") + kFakeTimeLibrary, "FAKETIME_TIMESTAMP_FILE=" + folder + "/clock",
          "FAKETIME_NO_CACHE=1", "FAKETIME_DONT_FAKE_MONOTONIC=1",
          "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0", "TSAN_OPTIONS=suppressions=" + folder + "/tsan.supp"};
}

std::string SettingLine(const std::string& name, const std::string& value) {
  return std::string("[") + kSettingsKey + name + "]\nvalue = " + value + "\n";
}

std::string SettingsFilePath(const AgentRoot& root) { return root.StorageFolder() + "/tvkclient.config"; }

void AppendSettingByHand(const AgentRoot& root, const std::string& name, const std::string& value) {
  std::ofstream(SettingsFilePath(root), std::ios::binary | std::ios::app)
      << "\n[" << kSettingsKey << name << "]\nvalue = " << value << "\n";
}

void ReplaceSettingByHand(const AgentRoot& root, const std::string& name, const std::string& value) {
  std::string text = ReadFile(SettingsFilePath(root));
  const std::size_t section = text.find(std::string("[") + kSettingsKey + name + "]\n");
  ASSERT_NE(section, std::string::npos) << name;
  const std::size_t line = text.find("\nvalue", section);
  const std::size_t equals = text.find('=', line);
  ASSERT_NE(equals, std::string::npos) << text.substr(section, 200);
  const std::size_t start = equals + 1;
  text.replace(start, text.find('\n', start) - start, " " + value);
  WriteFile(SettingsFilePath(root), text);
}

void SetGlobalOptionByHand(const AgentRoot& root, const std::string& name, const std::string& value) {
  std::string text = ReadFile(SettingsFilePath(root));
  const std::string header = "[Software\\Vantor\\MastrelClient\\GlobalOptions]\n";
  const std::size_t section = text.find(header);
  ASSERT_NE(section, std::string::npos) << text;
  const std::size_t end = std::min(text.find("\n[", section + 1), text.size());
  // The agent pads its names: "ComputerId                     = 123".
  for (std::size_t at = section + header.size(); at < end;) {
    const std::size_t lineEnd = std::min(text.find('\n', at), text.size());
    if (text.substr(at, text.find_first_of(" =", at) - at) == name) {
      text.replace(at, lineEnd - at, name + " = " + value);
      WriteFile(SettingsFilePath(root), text);
      return;
    }
    at = lineEnd + 1;
  }
  text.insert(section + header.size(), name + " = " + value + "\n");
  WriteFile(SettingsFilePath(root), text);
}

bool SettingsFileHolds(const AgentRoot& root, const std::string& name, const std::string& value) {
  const std::string text = ReadFile(SettingsFilePath(root));
  const std::size_t section = text.find(std::string("[") + kSettingsKey + name + "]\n");
  if (section == std::string::npos) return false;
  const std::size_t line = text.find("\nvalue", section);
  const std::size_t end = text.find('\n', line + 1);
  return line != std::string::npos && text.substr(line, end - line).find("= " + value) != std::string::npos;
}

ScriptAction SettingWritingAction(const std::string& root, int id, const std::string& relevance) {
  const std::string made = root + "/made" + std::to_string(id);
  return ScriptAction(id,
                      "setting \"_Test_FromAction" + std::to_string(id) + "\"=\"done\" on \"{now}\" for client\r\n"
                      "folder create \"" + made + "\"",
                      "", relevance + " and not exists folder \"" + made + "\"");
}

ScriptAction HandSettingAction(const std::string& root, int id, const std::string& hand) {
  return SettingWritingAction(root, id, "value of setting \"" + hand + "\" of client = \"yes\"");
}

OutsideFolder::OutsideFolder() {
  std::string name = (std::filesystem::temp_directory_path() / "tvk-outside-XXXXXX").string();
  if (::mkdtemp(name.data())) path_ = name;
}

OutsideFolder::~OutsideFolder() {
  if (path_.empty()) return;
  // What a test pinned or locked out in it is let go first.
  TestPeer::Run("chattr -R -i '" + path_ + "' 2>/dev/null; chmod -R u+rwx '" + path_ + "' 2>/dev/null");
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

ScriptAction StateGuardedAction(const std::string& runs, int id, const std::string& relevance) {
  const std::string n = std::to_string(id);
  // Issued now, as the server issues an action: the history keeps its row for the days it keeps,
  // and a site made anew takes the action's state from it.
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char issued[64];
  std::strftime(issued, sizeof issued, "%a, %d %b %Y %H:%M:%S +0000", &utc);
  return ScriptAction(id,
                      "setting \"_Test_FromAction" + n + "\"=\"done\" on \"{now}\" for client\r\n"
                      "wait /bin/sh -c \"echo ran >> " + runs + "/runs" + n + "\"",
                      "", relevance, "action-parameter: \"action issue date\"=\"" + std::string(issued) + "\"\r\n");
}

std::size_t RunsOf(const std::string& runs, int id) {
  std::error_code missing;
  if (!std::filesystem::exists(runs + "/runs" + std::to_string(id), missing)) return 0;
  return CountOf(ReadFile(runs + "/runs" + std::to_string(id)), "ran\n");
}

std::string LogTail(const std::string& text, std::size_t lines) {
  std::size_t at = text.size();
  for (std::size_t n = 0; n <= lines && at != std::string::npos && at > 0; ++n) at = text.rfind('\n', at - 1);
  return at == std::string::npos || at == 0 ? text : "...\n" + text.substr(at + 1);
}

std::vector<std::string> LinesNaming(const std::string& text, const std::string& path,
                                     const std::set<std::string>& skip) {
  std::vector<std::string> found;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    for (std::size_t at = line.find(path); at != std::string::npos; at = line.find(path, at + 1)) {
      const char next = at + path.size() < line.size() ? line[at + path.size()] : ' ';
      if (next != '/' && next != '.' && next != '-' && next != '_' && !std::isalnum(static_cast<unsigned char>(next)) &&
          !skip.count(line)) {
        found.push_back(line);
        break;
      }
    }
    start = end + 1;
  }
  return found;
}

std::string PinnedActionSiteFolderLine(const std::string& folder) {
  return folder +
         " cannot be written (Operation not permitted): the action site can be neither loaded nor made anew there, and "
         "the agent stops.";
}

std::string JoinedLines(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size() && i < 10; ++i) text += "  " + lines[i] + "\n";
  if (lines.size() > 10) text += "  ... and " + std::to_string(lines.size() - 10) + " more\n";
  return text;
}

FolderEvents::FolderEvents(Handler handler) : handler_(std::move(handler)) {
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  thread_ = std::thread([this] { Run(); });
}

FolderEvents::~FolderEvents() {
  quit_ = true;
  thread_.join();
  if (fd_ >= 0) ::close(fd_);
}

bool FolderEvents::Watch(const std::string& folder, std::uint32_t mask) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  const int wd = ::inotify_add_watch(fd_, folder.c_str(), mask | IN_DONT_FOLLOW);
  if (wd < 0) return false;
  folders_[wd] = folder;
  return true;
}

void FolderEvents::Locked(const std::function<void()>& step) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  step();
}

void FolderEvents::Run() {
  alignas(inotify_event) char buffer[64 * 1024];
  while (!quit_) {
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, 20) <= 0) continue;
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got <= 0) continue;
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      const auto folder = folders_.find(event->wd);
      if (folder != folders_.end()) handler_(folder->second, event->mask, event->len ? event->name : "");
    }
  }
}

void AgentEndToEndBase::SetUp() {
  ASSERT_EQ(networkNamespaceFailure, "");
  ASSERT_TRUE(relay.Ready());
  // The program stands where an installation puts it: the relevance of "client" reads it.
  std::filesystem::create_directories(root.Path() + "/opt/TVKClient/bin");
  std::filesystem::create_symlink(TVKCLIENT_LOCAL_PROGRAM, root.Path() + "/opt/TVKClient/bin/TVKClient");
  deployment.WriteMasthead(root.MastheadPath(), relay.HttpPort());
  // The settings an installation ships; the event log carries the action manager's steps.
  WriteFile(root.StorageFolder() + "/tvkclient.config.default",
            SettingLine("_TVKClient_Log_Days", "10") + SettingLine("_TVKClient_Report_MinimumInterval", "0") +
                SettingLine("_TVKClient_EMsg_Detail", "10") + SettingLine("_TVKClient_EMsg_File", EventLog()));
}

void AgentEndToEndBase::SetEventDetail(int detail) {
  const std::string path = root.StorageFolder() + "/tvkclient.config.default";
  std::string settings = ReadFile(path);
  const std::string shipped = SettingLine("_TVKClient_EMsg_Detail", "10");
  const std::size_t at = settings.find(shipped);
  ASSERT_NE(at, std::string::npos);
  settings.replace(at, shipped.size(), SettingLine("_TVKClient_EMsg_Detail", std::to_string(detail)));
  WriteFile(path, settings);
}

void AgentEndToEndBase::AddDefaultSettings(const std::string& lines) {
  const std::string path = root.StorageFolder() + "/tvkclient.config.default";
  WriteFile(path, ReadFile(path) + lines);
}

bool AgentEndToEndBase::EventLogged(const std::string& text, std::chrono::milliseconds timeout) const {
  return PollUntil([&] { return ReadFile(EventLog()).find(text) != std::string::npos; }, timeout);
}

std::string AgentEndToEndBase::ReportBody(std::size_t index) const { return ReportBodyOf(relay, index); }

std::vector<std::string> AgentEndToEndBase::Reports() const { return ReportBodiesOf(relay); }

std::string AgentEndToEndBase::ReportAnswering(const std::vector<int>& ids, std::chrono::milliseconds timeout) const {
  std::string found;
  PollUntil(
      [&] {
        for (const std::string& report : Reports()) {
          if (std::all_of(ids.begin(), ids.end(), [&](int id) { return !AnswerOf(report, id).empty(); })) {
            found = report;
            return true;
          }
        }
        return false;
      },
      timeout);
  return found;
}

std::string AgentEndToEndBase::LastResultLine(const std::vector<std::string>& reports, int id) {
  return LastActionResultLine(reports, id);
}

std::string LastActionResultLine(const std::vector<std::string>& reports, int id) {
  const std::string key = "\r\n" + std::to_string(id) + ": :";
  for (auto report = reports.rbegin(); report != reports.rend(); ++report) {
    const std::size_t section = report->find("SiteSubType: ActionResults\r\n");
    if (section == std::string::npos) continue;
    const std::size_t at = report->find(key, section);
    if (at == std::string::npos) continue;
    return report->substr(at + 2, report->find("\r\n", at + 2) - at - 2);
  }
  return "";
}

std::uint32_t ReportSequenceEnd(const std::string& report) {
  const std::string field = "ReportSequenceRangeEnd: ";
  const std::size_t at = report.find(field);
  return at == std::string::npos ? 0 : static_cast<std::uint32_t>(std::stoul(report.substr(at + field.size())));
}

std::vector<std::string> ReportBodiesOf(const TestPeer::FakeRelay& relay) {
  // One reader for the whole log: each body goes out as its byte length, a line feed, the bytes.
  const std::string out = TestPeer::RunWithStdin(
      "python3 -c 'import json, sys\n"
      "for r in map(json.loads, sys.stdin):\n"
      "    if r.get(\"path\", \"\").startswith(\"/cgi-bin/post.exe\"):\n"
      "        b = r[\"body\"].encode(sys.stdout.encoding, sys.stdout.errors)\n"
      "        sys.stdout.buffer.write(b\"%d\\n\" % len(b) + b)'",
      ReadFile(relay.LogPath()));
  std::vector<std::string> bodies;
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t line = out.find('\n', at);
    if (line == std::string::npos) break;
    const std::size_t length = std::stoul(out.substr(at, line - at));
    bodies.push_back(out.substr(line + 1, length));
    at = line + 1 + length;
  }
  return bodies;
}

std::string ReportBodyOf(const TestPeer::FakeRelay& relay, std::size_t index) {
  const std::vector<std::string> bodies = ReportBodiesOf(relay);
  return index < bodies.size() ? bodies[index] : std::string();
}

bool AgentEndToEndBase::ReportedAfter(std::size_t seen, int id, const std::string& part,
                                      std::chrono::milliseconds timeout) const {
  return ::AgentTests::ReportedAfter(relay, seen, id, part, timeout);
}

bool ReportedAfter(const TestPeer::FakeRelay& relay, std::size_t seen, int id, const std::string& part,
                   std::chrono::milliseconds timeout) {
  return PollUntil([&] {
    const std::vector<std::string> all = ReportBodiesOf(relay);
    if (all.size() <= seen) return false;
    return LastActionResultLine({all.begin() + static_cast<std::ptrdiff_t>(seen), all.end()}, id).find(part) !=
           std::string::npos;
  }, timeout);
}

std::string AgentEndToEndBase::LifeThatRegistersAndGathers(const AgentOptions& options) {
  const std::string before = root.LogText();
  const std::size_t registered = CountOf(before, "Registered with url '");
  const std::size_t synchronized = CountOf(before, "Successful Synchronization");
  AgentProcess agent(root, options);
  EXPECT_TRUE(PollUntil([&] {
    const std::string log = root.LogText();
    return CountOf(log, "Registered with url '") > registered &&
           CountOf(log, "Successful Synchronization") > synchronized;
  }, std::chrono::seconds(120))) << root.LogText();
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(std::chrono::seconds(60)), 0) << agent.StandardError();
  return root.LogText().substr(before.size());
}

std::string AgentEndToEndBase::OtherComputerSince(std::size_t from) const {
  const std::vector<std::string> paths = RequestedPaths();
  for (std::size_t i = from; i < paths.size(); ++i)
    if (paths[i].find("RequestType=RegisterMe") != std::string::npos && paths[i].find("&Body=123&") == std::string::npos)
      return paths[i];
  return std::string();
}

std::vector<std::string> AgentEndToEndBase::RequestedPaths() const {
  std::vector<std::string> paths;
  for (const std::string& line : relay.Requests()) {
    const std::size_t at = line.find("\"path\": \"");
    if (at != std::string::npos) paths.push_back(line.substr(at + 9, line.find('"', at + 9) - at - 9));
  }
  return paths;
}

std::vector<std::string> AgentEndToEndBase::RegisteredIds() const {
  std::vector<std::string> ids;
  for (const std::string& path : RequestedPaths()) {
    if (path.rfind("/cgi-bin/qxmastrel/clientregister.exe?", 0) != 0) continue;
    const std::size_t at = path.find("&Body=");
    if (at != std::string::npos) ids.push_back(path.substr(at + 6, path.find('&', at + 6) - at - 6));
  }
  return ids;
}

AgentOptions AgentEndToEndBase::LocalAgent() { return LocalAgentOptions(); }

TestPeer::FakeRelayOptions CurrentRelayOptions() {
  TestPeer::FakeRelayOptions options;
  options.versions = TestPeer::kCurrentVersions;
  return options;
}

AgentOptions LocalAgentOptions() {
  AgentOptions options;
  options.program = TVKCLIENT_LOCAL_PROGRAM;
  return options;
}

std::string AgentEndToEndBase::MakeRelayFolder(const AgentRoot& root) {
  std::filesystem::create_directories(root.Path() + "/relay");
  return root.Path() + "/relay";
}

}  // namespace AgentTests
