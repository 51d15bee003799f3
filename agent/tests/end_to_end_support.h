// What the end-to-end tests of the real agent share: the local deployment that signs content,
// the content and file-list builders, the fake relay's routes, and the fixture that lays out an
// installed agent under a fresh root with the relay beside it. Each capability's test file
// builds on this fixture.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "agent/tests/agent_process.h"
#include "testsupport/fake_relay.h"
#include "testsupport/http_peers.h"
#include "testsupport/network_namespace.h"

namespace AgentTests {

inline constexpr char kSettingsKey[] = "Software\\Vantor\\MastrelClient\\Settings\\Client\\";

std::size_t CountOf(const std::string& text, const std::string& part);

// The deployment the build made, copied so that its masthead can be signed again naming the
// relay's port; the action-site signer signs the file list and the actions.
class LocalDeployment {
 public:
  explicit LocalDeployment(std::string folder);
  const std::string& Folder() const { return folder_; }
  void WriteMasthead(const std::string& path, int port) const;
  // The same naming the relay at `relay` ("host:port").
  void WriteMasthead(const std::string& path, const std::string& relay) const;
  // The masthead last written, signed again to `path` with `headers` ("name: value\r\n" lines)
  // among its own.
  void WriteMastheadWith(const std::string& path, const std::string& headers) const;
  // The action-site signer issued again for a server at `host`: a masthead names its relay on
  // its signer's server only.
  void IssueSignerFor(const std::string& host) const;
  // The S/MIME signed form of `content` (the action-site signer, with the registrar's chain).
  std::string Sign(const std::string& content) const;

 private:
  std::string folder_;
};

// A content file of the action site holding one action, item `id`, whose signed script is
// `script` for /bin/sh; `headers` ("name: value\r\n" lines) join the action's own headers, and
// `relevance` is the expression that makes it relevant.
std::string ActionFile(const LocalDeployment& deployment, int id, const std::string& script,
                       const std::string& headers = "", const std::string& relevance = "true");
// An action of the agent's own action-script language: its signed script, header lines
// ("name: value\r\n") joining the action's own headers, the expression that makes it
// relevant, and header lines of the signed script's own ("activate-when", "site-context").
struct ScriptAction {
  ScriptAction(int id, std::string script, std::string headers = "", std::string relevance = "true",
               std::string scriptHeaders = "")
      : id(id),
        script(std::move(script)),
        headers(std::move(headers)),
        relevance(std::move(relevance)),
        scriptHeaders(std::move(scriptHeaders)) {}
  int id;
  std::string script;
  std::string headers;
  std::string relevance;
  std::string scriptHeaders;
};
// An action that writes "started" to <root>/runs<id> and waits until <root>/release<id> exists:
// one that is still at work when the test stops the agent. It also ends once the root is gone,
// so that a process the agent left running never holds the test runner's output open.
ScriptAction HeldAction(const std::string& root, int id);
// Action 61 runs once <root>/go61 is there, noting its run in <root>/runs61; its run ends its
// relevance. A test lets it run once the start it watches is under way.
ScriptAction TriggeredAction(const std::string& root);
// Action 91, still relevant after its run, notes each run in <root>/runs91; action 92 makes the
// folder <root>/made92, which ends its relevance. A restart must run neither again.
std::vector<ScriptAction> RunOnceActions(const std::string& root);
// The action as one message of a content file.
std::string ScriptActionMessage(const LocalDeployment& deployment, const ScriptAction& action);
// A digest with its own id and relevance nesting signed actions. Without a "Group Header"
// component type among its `headers` ("name: value\r\n") it is no action group: its actions
// run as actions of their own.
struct NestedDigest {
  int id;
  std::vector<ScriptAction> members;
  std::string headers = "";
  std::string relevance = "true";
};
std::string NestedDigestMessage(const LocalDeployment& deployment, const NestedDigest& digest);
// A content file of the action site holding these actions, then these digests.
std::string ScriptActionsFile(const LocalDeployment& deployment, const std::vector<ScriptAction>& actions,
                              const std::vector<NestedDigest>& digests = {});
// A property of an analysis: its id and the relevance that answers it.
struct Property {
  int id;
  std::string relevance;
};
// A message of a content digest of boundary "b": item `id`, a relevant analysis whose template
// holds the properties, each evaluated once per `period` when one is given ("1 day").
std::string AnalysisItem(int id, const std::vector<Property>& properties, const std::string& period = "");
// Item `id`: the action site's activation of analysis `analysis`, referring to each property.
std::string ActivationItem(int id, int analysis, const std::vector<Property>& properties);
// Item `id`: a plain content item ("Fact <id>"), relevant when `relevance` holds.
std::string PlainItem(int id, const std::string& relevance);
// A content file of these items.
std::string DigestContent(const std::string& items);
// Item `id`: an old-style analysis asking question n of each property; the reports answer it in
// a line "n: value".
std::string QuestionAnalysis(int id, const std::vector<Property>& questions);
// The answer of question `id` in `report`, "" when the report has none.
std::string AnswerOf(const std::string& report, int id);
// Builds the locale `name` (language_TERRITORY.CHARMAP) into `folder` with localedef, for a
// program run with LOCPATH naming the folder; false when it could not be built.
bool BuildLocale(const std::string& folder, const std::string& name);
// evalq's output for `questions` (one a line) on the agent's root, run with these environment
// changes ("NAME=value", or a name alone to remove it).
std::string EvalqOutput(const AgentRoot& root, const std::vector<std::string>& questions,
                        const std::vector<std::string>& environment = {});
// The lines of the report's section whose field lines hold `field`, after its empty line; none
// when no section has it.
std::vector<std::string> ReportSectionBody(const std::string& report, const std::string& field);
// The site's file list, version 1, naming `name` on the relay.
std::string FileList(const std::string& base, const std::string& name, const std::string& content);
// The site's file list of `version`, naming each file (name, content) on the relay.
std::string VersionedFileList(const std::string& base, int version,
                              const std::vector<std::pair<std::string, std::string>>& files);
// One route of the fake relay's script matching a path prefix, answered 200.
std::string PrefixRoute(const std::string& prefix, const std::string& headers, const std::string& body);
// The routes that register the agent as computer 123, serve the action site's file list and its
// one content file `content` (as "actions.qvf"), and accept reports; `extra` routes go first.
std::string StandardRelayScript(const LocalDeployment& deployment, const std::string& base, const std::string& content,
                                const std::vector<std::string>& extra = {});
// The registration route under which the relay asks for a full report (the server
// acknowledges report 0): a new start reports every action's state.
std::string FullReportRegistrationRoute();

// What a relay's registration answer says of the server and relay versions: both new enough for
// fast queries; `extraHeaders` (JSON members, each led by ", ") join them.
std::string RegisterRoute(const std::string& extraHeaders = std::string());
// The deployment's action-site signer as an authority that issues operators, and the operator
// "alice" under it: the masthead it signs afterwards trusts the queries she signs.
void IssueQueryOperator(const LocalDeployment& deployment);
// Query `id` asking `question`, as the relay serves it: signed by alice, a master operator;
// `headers` ("Name: value\r\n" lines) join the message's own.
std::string SignedQuery(const LocalDeployment& deployment, std::uint32_t id, const std::string& question,
                        const std::string& headers = "");

// The action's state line in the last of `reports` that carried one ("" when none did).
std::string LastActionResultLine(const std::vector<std::string>& reports, int id);

// The bodies of the reports posted to the relay, in order.
std::vector<std::string> ReportBodiesOf(const TestPeer::FakeRelay& relay);
// The body of the `index`th report posted to the relay (0: the first), "" when none.
std::string ReportBodyOf(const TestPeer::FakeRelay& relay, std::size_t index);
// Waits until a report posted to the relay after its first `seen` carries the action's line
// with `part`.
bool ReportedAfter(const TestPeer::FakeRelay& relay, std::size_t seen, int id, const std::string& part,
                   std::chrono::milliseconds timeout = std::chrono::seconds(90));
// The sequence number that ends the report's range (0 for none).
std::uint32_t ReportSequenceEnd(const std::string& report);

// The system's shutdown command under `root`: a script that appends its arguments, one call a
// line, to `calls`.
void StandInShutdownCommand(const std::string& root, const std::string& calls);

// Options that run the program trusting the tests' deployment.
AgentOptions LocalAgentOptions();

// libfaketime, which runs a program's wall clock from an offset the test rewrites.
inline constexpr char kFakeTimeLibrary[] = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
// The environment that runs the agent's wall clock from the offset in <folder>/clock (written
// "+0" here; "+90" is 90 seconds ahead), its monotonic clock left alone; the sanitizer options
// let a sanitizer build run under the preload.
std::vector<std::string> FakeClockEnvironment(const std::string& folder);

// A relay whose registration answers report a current registration server and relay, under
// which an action's downloads are fetched.
TestPeer::FakeRelayOptions CurrentRelayOptions();

// The global option `name` as the agent's settings file under `root` holds it, "<absent>"
// without one.
std::string GlobalOptionOf(const AgentRoot& root, const std::string& name);
// A client setting's `field` ("value", "effective date") as the agent's settings file holds
// it, "<absent>" without one.
std::string ClientSettingOf(const AgentRoot& root, const std::string& name, const std::string& field = "value");

// tinyproxy on 127.0.0.1, passing on only what carries the agent's proxy credentials, and its
// log; tinyproxy names itself in the Via header of what it passes on.
class AgentProxy {
 public:
  // The proxy of the agent's credentials; with a user, the one it lets through in their place
  // (the password is the same); on `port` when given, a free one else.
  explicit AgentProxy(const std::string& user = "", int port = 0);
  bool Ready() const { return process_.Ready(); }
  int Port() const { return process_.Port(); }
  // The settings lines of the shipped defaults that send the agent's traffic through it.
  std::string Settings() const;
  std::string LogText() const { return log_.Text(); }

 private:
  TestPeer::ProxyLogFolder log_;
  TestPeer::HttpPeerProcess process_;
};

// One `name = value` setting of the shipped defaults file.
std::string SettingLine(const std::string& name, const std::string& value);
// The agent's own settings file under the root.
std::string SettingsFilePath(const AgentRoot& root);
// A client setting as a hand edit adds it to the agent's file: its section and its value.
void AppendSettingByHand(const AgentRoot& root, const std::string& name, const std::string& value);
// The value of the client setting `name` in the agent's own settings file replaced by `value`,
// as an edit by hand makes it.
void ReplaceSettingByHand(const AgentRoot& root, const std::string& name, const std::string& value);
// The global option `name` set to `value` by hand, as a line of its section (replacing the
// line the file holds for it).
void SetGlobalOptionByHand(const AgentRoot& root, const std::string& name, const std::string& value);
// Whether the agent's file holds the client setting `name` with `value`.
bool SettingsFileHolds(const AgentRoot& root, const std::string& name, const std::string& value);
// An action relevant while `relevance` holds and the folder <root>/made<id> does not exist, whose
// run writes the client setting "_Test_FromAction<id>" (value "done") and makes that folder.
ScriptAction SettingWritingAction(const std::string& root, int id, const std::string& relevance);
// The same, relevant once the hand-added client setting `hand` reads "yes".
ScriptAction HandSettingAction(const std::string& root, int id, const std::string& hand);

// A folder of the test's own outside the agent's root (below the system's temporary folder, by
// a unique name), removed with the object: nothing the agent does may change what lies in it.
class OutsideFolder {
 public:
  OutsideFolder();
  ~OutsideFolder();
  OutsideFolder(const OutsideFolder&) = delete;
  OutsideFolder& operator=(const OutsideFolder&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};
// Action `id`, relevant while `relevance` holds and still relevant after its run, so that only
// its stored state keeps it from running again: its run writes the client setting
// "_Test_FromAction<id>" (value "done") and appends one line to <runs>/runs<id>, a file outside
// the agent's root. It carries an issue date, as the server's actions do, so that the action
// history keeps its row.
ScriptAction StateGuardedAction(const std::string& runs, int id, const std::string& relevance);
// How many runs of StateGuardedAction `id` <runs>/runs<id> notes.
std::size_t RunsOf(const std::string& runs, int id);

// Long enough to see one report more at the default minimum report interval (60 s): a pass that
// posts again what the relay took shows within it.
inline constexpr std::chrono::seconds kPaceWindow{65};
// The last `lines` lines of a log, for a failure's message.
std::string LogTail(const std::string& text, std::size_t lines = 60);
// The lines of `text` that name `path` itself (not a name below it or beside it), less those in
// `skip`.
std::vector<std::string> LinesNaming(const std::string& text, const std::string& path,
                                     const std::set<std::string>& skip = {});
// The line that stops a start whose action site's folder or its "__Local" takes no write.
std::string PinnedActionSiteFolderLine(const std::string& folder);
// The first ten of `lines`, each indented on a line of its own, and how many more there are.
std::string JoinedLines(const std::vector<std::string>& lines);

// Folders watched with inotify on a thread of its own: each event with a name is handed to the
// handler with the watched folder's path, on that thread, one at a time. The handler may watch
// more folders.
class FolderEvents {
 public:
  using Handler = std::function<void(const std::string& folder, std::uint32_t mask, const std::string& name)>;
  explicit FolderEvents(Handler handler);
  ~FolderEvents();
  FolderEvents(const FolderEvents&) = delete;
  FolderEvents& operator=(const FolderEvents&) = delete;
  // Watches `folder` (never through a link) for the events of `mask`; false when it cannot.
  bool Watch(const std::string& folder, std::uint32_t mask);
  // Runs `step` while no event is handed on.
  void Locked(const std::function<void()>& step);

 private:
  void Run();
  Handler handler_;
  std::recursive_mutex mutex_;
  std::map<int, std::string> folders_;
  std::atomic<bool> quit_{false};
  int fd_ = -1;
  std::thread thread_;
};

// How a test stops the agent in the middle of its work, for tables of SIGTERM and kill -9.
struct StopCase {
  const char* name;
  int signal;
};
inline void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

// The agent's UDP listen port as the relay's registration answers give it, and the relay's
// command messages as a relay sends them there.
inline constexpr std::uint16_t kListenPort = 52311;
std::string BigEndian(std::uint32_t value);
std::string Tvk10(std::uint32_t id, std::uint32_t code, std::uint32_t parameter);
std::string Tvk11(std::uint32_t id, std::uint32_t code, std::uint32_t first, std::uint32_t second);
void SendDatagram(const std::string& bytes, const char* address = "127.0.0.1");

// A base that moves the test into a network namespace of its own before the relay starts, so
// that the agent may bind its fixed listen port.
struct InNetworkNamespace {
  InNetworkNamespace() : failure(TestPeer::EnterNetworkNamespace()) {}
  std::string failure;
};

// An installed agent under a fresh root (program linked where an installation puts it, a
// masthead naming the relay's HTTP port, the shipped defaults with the event log on) and the
// fake relay on 127.0.0.1, in a network namespace of the test's own: the agent binds its fixed
// listen port and takes the relay's datagrams sent there, and tests run at once (or another
// suite's) would otherwise take each other's port and commands.
class AgentEndToEndBase : public ::testing::Test {
 protected:
  AgentEndToEndBase() = default;
  // A relay started with these options instead.
  explicit AgentEndToEndBase(const TestPeer::FakeRelayOptions& options) : relayOptions(options) {}
  void SetUp() override;
  // Settings added to the shipped defaults file before the agent starts (see SettingLine).
  void AddDefaultSettings(const std::string& lines);
  // The event message detail of the shipped defaults (10) raised to `detail`.
  void SetEventDetail(int detail);
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(relay.HttpPort()); }
  std::string EventLog() const { return root.Path() + "/events.log"; }
  bool EventLogged(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  // The body of the `index`th report posted to the relay (0: the first), "" when none.
  std::string ReportBody(std::size_t index = 0) const;
  std::string FirstReportBody() const { return ReportBody(0); }
  // Every report posted to the relay, in order.
  std::vector<std::string> Reports() const;
  // The first report that answers every one of `ids`, waiting up to `timeout`; "" when none did.
  std::string ReportAnswering(const std::vector<int>& ids,
                              std::chrono::milliseconds timeout = std::chrono::seconds(90)) const;
  // The action's state line in the last of `reports` that carried one ("" when none did).
  static std::string LastResultLine(const std::vector<std::string>& reports, int id);
  // Waits until a report posted after the first `seen` ones carries the action's line with
  // `part`.
  bool ReportedAfter(std::size_t seen, int id, const std::string& part,
                     std::chrono::milliseconds timeout = std::chrono::seconds(90)) const;
  // The action site's storage folder.
  std::string ActionSiteFolder() const { return root.StorageFolder() + "/__TVKData/ActionSite"; }
  // One life of the agent (started with `options`) that registers and gathers once more, then
  // ends with SIGTERM: what it wrote to the log.
  std::string LifeThatRegistersAndGathers(const AgentOptions& options = LocalAgent());
  // The paths the relay was asked for, in order.
  std::vector<std::string> RequestedPaths() const;
  // The first registration since the relay's `from`th request that names another computer than
  // the one the relay gave (123); "" when each names it.
  std::string OtherComputerSince(std::size_t from) const;
  // The computer id of each registration request, in order ("0" for a new computer).
  std::vector<std::string> RegisteredIds() const;
  // Options that run the program trusting the tests' deployment.
  static AgentOptions LocalAgent();

  // First, so that the relay and everything the test starts are inside it.
  std::string networkNamespaceFailure = TestPeer::EnterNetworkNamespace();
  AgentRoot root;
  std::string relayFolder = MakeRelayFolder(root);
  TestPeer::FakeRelayOptions relayOptions;
  TestPeer::FakeRelay relay{relayFolder, relayOptions};
  LocalDeployment deployment{root.Path() + "/deployment"};

 private:
  static std::string MakeRelayFolder(const AgentRoot& root);
};

}  // namespace AgentTests
