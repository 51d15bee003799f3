// Archives and their upload in the real agent process against the fake relay: the archive
// settings name files, the archive manager builds the archive (periodically, or when an action
// asks for it) and the upload manager posts it to the relay in chunks, resuming where the relay
// says after the relay drops a post. The test reassembles what the relay received and checks
// the index and every archived file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/formats/archive_extraction.h"
#include "agent/tests/end_to_end_support.h"
#include "sites/gather/tests/gather_test_support.h"
#include "testsupport/peer.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;
using CoreTests::WriteFile;
using GatherTests::JsonText;

constexpr char kPostPath[] = "/cgi-bin/qxmastrel/postfile.exe";

// Bytes that do not compress, so that the archive needs many chunks.
std::string Noise(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
  return bytes;
}

std::string Sha256Hex(const std::string& file) {
  const std::string line = TestPeer::Run("sha256sum '" + file + "'");
  return line.substr(0, line.find(' '));
}

// One post of an upload as the relay logged it.
struct Post {
  std::string name;
  std::uint64_t start = 0, end = 0, size = 0, length = 0;
};

// Holds the first open of any of the files (by any process) until `onFirstOpen` has run with
// the path opened, so a test puts itself between the agent's look at a file set and its copy.
// Needs root, as the permission events do. Every open is let through.
class FirstOpenHold {
 public:
  FirstOpenHold(const std::vector<std::string>& files, std::function<void(const std::string&)> onFirstOpen)
      : onFirstOpen_(std::move(onFirstOpen)) {
    descriptor_ = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY | O_CLOEXEC);
    if (descriptor_ == -1) return;
    for (const std::string& file : files)
      if (::fanotify_mark(descriptor_, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, file.c_str()) != 0) return;
    marked_ = true;
    watcher_ = std::thread([this] { Watch(); });
  }
  ~FirstOpenHold() {
    quit_ = true;
    if (watcher_.joinable()) watcher_.join();
    if (descriptor_ != -1) ::close(descriptor_);
  }
  bool Ready() const { return marked_; }
  // The first open happened and `onFirstOpen` has returned.
  bool Opened() const { return opened_; }

 private:
  void Watch() {
    while (!quit_) {
      pollfd ready{descriptor_, POLLIN, 0};
      if (::poll(&ready, 1, 50) <= 0) continue;
      alignas(fanotify_event_metadata) char buffer[4096];
      const ssize_t got = ::read(descriptor_, buffer, sizeof buffer);
      if (got <= 0) continue;
      auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
      for (ssize_t left = got; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
        if (event->fd < 0) continue;
        char path[4096] = {};
        const std::string link = "/proc/self/fd/" + std::to_string(event->fd);
        const ssize_t length = ::readlink(link.c_str(), path, sizeof path - 1);
        if (!first_ && length > 0) {
          first_ = true;
          onFirstOpen_(std::string(path, static_cast<std::size_t>(length)));
          opened_.store(true);
        }
        fanotify_response response{event->fd, FAN_ALLOW};
        (void)!::write(descriptor_, &response, sizeof response);
        ::close(event->fd);
      }
    }
  }

  std::function<void(const std::string&)> onFirstOpen_;
  int descriptor_ = -1;
  bool marked_ = false;
  bool first_ = false;  // the watcher's own
  std::atomic<bool> quit_{false};
  std::atomic<bool> opened_{false};
  std::thread watcher_;
};

class UploadEndToEnd : public AgentEndToEndBase {
 protected:
  UploadEndToEnd() = default;
  explicit UploadEndToEnd(const TestPeer::FakeRelayOptions& options) : AgentEndToEndBase(options) {}
  // The relay's base URL as the masthead names it.
  virtual std::string RelayBase() const { return Base(); }
  // The registration names a server and relay recent enough for uploads; the posts go to a
  // folder of the relay's, which `extra` routes may close.
  std::string Script(const std::string& content, const std::string& postOptions = "") const {
    const std::string posts = "{\"prefix\": " + JsonText(kPostPath) + ", \"status\": 200, \"upload\": " +
                              JsonText(Uploads()) + postOptions + "}";
    return StandardRelayScript(deployment, RelayBase(), content, {Registration(), posts});
  }
  // The same relay refusing every post: what is queued stays queued.
  std::string RefusingScript() const {
    const std::string posts = "{\"prefix\": " + JsonText(kPostPath) + ", \"status\": 500, \"body\": \"\"}";
    return StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, {}), {Registration(), posts});
  }
  static std::string Registration() {
    return "{\"prefix\": \"/cgi-bin/qxmastrel/clientregister.exe\", \"status\": 200, \"headers\": "
           "{\"x-vantor-zozureva-computerid\": \"123,1,52311\", \"x-vantor-clientregister-version\": \"11.0.5.203\", "
           "\"x-vantor-localrelay-version\": \"11.0.5.203\"}, \"body\": \"\"}";
  }
  std::string UploadFolder() const { return root.StorageFolder() + "/__TVKData/__Global/Upload"; }
  // The chunk files at the top of the upload folder, and the responses beside them.
  std::vector<std::string> ChunkFiles() const {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(UploadFolder(), error)) {
      const std::string name = entry.path().filename().string();
      if (std::regex_match(name, std::regex("upl.{6}(_reponse)?"))) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string Uploads() const { return relayFolder + "/uploads"; }

  // The upload posts in the order the relay took them.
  std::vector<Post> Posts() const {
    const std::string lines = TestPeer::RunWithStdin(
        "python3 -c 'import json, sys, re\n"
        "for r in map(json.loads, sys.stdin):\n"
        "    m = re.match(r\"" + std::string(kPostPath) + "\\?sha256=(\\w+)&range=(\\d+),(\\d+),(\\d+)$\", r.get(\"path\", \"\"))\n"
        "    if m: print(*m.groups(), len(r[\"body\"].encode(\"latin-1\")))'",
        ReadFile(relay.LogPath()));
    std::vector<Post> posts;
    std::istringstream in(lines);
    for (Post post; in >> post.name >> post.start >> post.end >> post.size >> post.length;) posts.push_back(post);
    return posts;
  }

  // The archive the relay holds once its last byte came; "" before.
  std::string UploadedArchive() const {
    const std::vector<Post> posts = Posts();
    if (posts.empty()) return "";
    const std::string file = Uploads() + "/" + posts.front().name;
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    return !error && size == posts.front().size ? file : "";
  }

  // The archive's entries, extracted by the agent's own reader, by name.
  std::map<std::string, std::string> Entries(const std::string& archive) const {
    const std::string into = root.Path() + "/extracted";
    std::filesystem::create_directories(into);
    ExtractArchiveFile(FileLocation(archive), FileLocation(into), 0);
    std::map<std::string, std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(into))
      entries[entry.path().filename().string()] = ReadFile(entry.path().string());
    return entries;
  }

  // The files the file set names, and one it does not.
  void WriteLogs() {
    std::filesystem::create_directories(root.Path() + "/logs");
    WriteFile(root.Path() + "/logs/alpha.txt", alpha_);
    WriteFile(root.Path() + "/logs/beta.txt", "beta\n");
    WriteFile(root.Path() + "/logs/gamma.log", "not archived\n");
  }

  // Each archived file under its name in the index, with its size and digest there.
  void ExpectArchived(const std::map<std::string, std::string>& entries) const {
    ASSERT_TRUE(entries.count("Index.txt")) << entries.size();
    const std::string& index = entries.at("Index.txt");
    for (const char* line : {"MIME-Version: 1.0\r\n", "Content-Type: multipart/x-directory2; boundary=\"===\"\r\n",
                             "Unique-ID: 123\r\n", "SendAll: 0\r\n", "TYPE: FILE\r\n"})
      EXPECT_NE(index.find(line), std::string::npos) << line << "\n" << index;
    EXPECT_NE(index.find("\r\nFileSet-logs: " + root.Path() + "/logs/*.txt\r\n"), std::string::npos) << index;
    EXPECT_EQ(index.find("gamma"), std::string::npos) << index;
    EXPECT_NE(index.find("Archive-Size: " + std::to_string(alpha_.size() + 5) + "\r\n"), std::string::npos) << index;
    EXPECT_EQ(entries.size(), 3u);
    for (const auto& [name, original] : std::map<std::string, std::string>{{"alpha.txt", alpha_}, {"beta.txt", "beta\n"}}) {
      const std::regex part("\r\nNAME: (logs_\\d+_[^\r]*" + name.substr(0, name.find('.')) +
                            "\\.txt)\r\nUTF8NAME: [^\r]*\r\nSIZE: " + std::to_string(original.size()) +
                            "\r\nTYPE: FILE\r\nHASHINFO: sha256,(\\w+)\r\n");
      std::smatch found;
      ASSERT_TRUE(std::regex_search(index, found, part)) << name << "\n" << index;
      ASSERT_TRUE(entries.count(found[1])) << found[1];
      EXPECT_EQ(entries.at(found[1]), original) << name;
      WriteFile(root.Path() + "/original", original);
      EXPECT_EQ(found[2], Sha256Hex(root.Path() + "/original")) << name;
    }
  }

  // A folder "logs" of the root with the files, archived by an action's "archive now" with the
  // file set `pattern` of it; the folder's path.
  std::string ArchiveNowOfLogs(const std::map<std::string, std::string>& files, const std::string& pattern) {
    const std::string logs = root.Path() + "/logs";
    std::filesystem::create_directories(logs);
    for (const auto& [name, bytes] : files) WriteFile(logs + "/" + name, bytes);
    AddDefaultSettings(SettingLine("_TVKClient_ArchiveManager_OperatingMode", "2") +
                       SettingLine("_TVKClient_ArchiveManager_FileSet-logs", logs + "/" + pattern));
    relay.SetScript(Script(ScriptActionsFile(deployment, {{42, "archive now"}})));
    return logs;
  }

  // The archive area as the agent sees it (its own mount namespace when `pid` is given).
  std::string ArchiveArea(pid_t pid = 0) const {
    const std::string area = root.StorageFolder() + "/__TVKData/__Global/Archive";
    return pid == 0 ? area : "/proc/" + std::to_string(pid) + "/root" + area;
  }

  // Every file under the archive area with its contents, by path.
  std::map<std::string, std::string> ArchiveAreaFiles(pid_t pid = 0) const {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(ArchiveArea(pid)))
      if (entry.is_regular_file()) files[entry.path().string()] = ReadFile(entry.path().string());
    return files;
  }

  const std::string alpha_ = Noise(60000, 7);
};

TEST_F(UploadEndToEnd, PeriodicArchiveArrivesInChunksAndResumesAfterTheRelayDropsAPost) {
  WriteLogs();
  AddDefaultSettings(SettingLine("_TVKClient_ArchiveManager_OperatingMode", "1") +
                     SettingLine("_TVKClient_ArchiveManager_IntervalSeconds", "120") +
                     SettingLine("_TVKClient_ArchiveManager_FileSet-logs", root.Path() + "/logs/*.txt") +
                     SettingLine("_TVKClient_UploadManager_ChunkSize", "4096") +
                     SettingLine("_TVKClient_UploadManager_ThrottleKBPS", "8"));
  // The action asks for the upload's progress once the relay took a chunk. The text is an error
  // for a while after the dropped post, so the action waits, on its own line, for a progress text
  // again before it reads it.
  const std::string progress = root.Path() + "/progress";
  const std::string content = ScriptActionsFile(
      deployment, {{41,
                    "pause while {not (upload progress of client contains \" bytes in \")}\r\n"
                    "appendfile {upload progress of client}\r\ncopy __appendfile \"" + progress + "\"",
                    "", "upload progress of client contains \" bytes in \""}});
  relay.SetScript(Script(content, ", \"closeRequests\": [3]"));

  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(PollUntil([&] { return !UploadedArchive().empty(); }, std::chrono::seconds(90)))
      << root.LogText() << ReadFile(EventLog());
  const std::string archive = UploadedArchive();
  const std::vector<Post> posts = Posts();
  const std::string name = posts.front().name;
  // The relay names the archive by the digest of its bytes.
  EXPECT_EQ(Sha256Hex(archive), name);

  // Chunks of at most 4096 bytes, each the length its range says; the third post was dropped,
  // the next starts the file again, and the relay's answer takes it on from what it held.
  ASSERT_GE(posts.size(), 5u);
  for (const Post& post : posts) {
    EXPECT_EQ(post.name, name);
    EXPECT_EQ(post.size, posts.front().size);
    EXPECT_LE(post.length, 4096u);
    EXPECT_EQ(post.end - post.start + 1, post.length);
  }
  EXPECT_EQ(posts[0].start, 0u);
  EXPECT_EQ(posts[1].start, 4096u);
  EXPECT_EQ(posts[2].start, 8192u);
  EXPECT_EQ(posts[3].start, 0u);
  EXPECT_EQ(posts[4].start, 8192u);
  EXPECT_EQ(posts.back().end + 1, posts.back().size);
  std::uint64_t sent = 0;
  for (const Post& post : posts) sent += post.length;
  EXPECT_LT(sent, posts.front().size + 3 * 4096u);

  ExpectArchived(Entries(archive));

  // While the upload ran, its progress answered with the archive's name and bytes so far.
  ASSERT_TRUE(EventLogged("(action:41) DoWork: Action completed.", std::chrono::seconds(30))) << ReadFile(EventLog());
  std::smatch found;
  const std::string answer = ReadFile(progress);
  ASSERT_TRUE(std::regex_match(answer, found, std::regex(name + ": (\\d+) of (\\d+) bytes in \\d+ seconds\r?\n?")))
      << answer;
  EXPECT_LT(std::stoull(found[1]), std::stoull(found[2]));
  EXPECT_EQ(std::stoull(found[2]), posts.front().size);

  // Once the relay holds it all, the queued copy goes.
  EXPECT_TRUE(PollUntil([&] {
    return std::filesystem::is_empty(root.StorageFolder() + "/__TVKData/__Global/Upload/sha256");
  })) << TestPeer::Run("ls -la " + root.StorageFolder() + "/__TVKData/__Global/Upload/sha256");
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

TEST_F(UploadEndToEnd, ArchiveNowOfAnActionIsPosted) {
  WriteLogs();
  AddDefaultSettings(SettingLine("_TVKClient_ArchiveManager_OperatingMode", "2") +
                     SettingLine("_TVKClient_ArchiveManager_FileSet-logs", root.Path() + "/logs/*.txt"));
  relay.SetScript(Script(ScriptActionsFile(deployment, {{42, "archive now"}})));

  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(EventLogged("(action:42) DoWork: Action completed.", std::chrono::seconds(30))) << ReadFile(EventLog());
  ASSERT_TRUE(PollUntil([&] { return !UploadedArchive().empty(); }, std::chrono::seconds(60))) << root.LogText();
  const std::string archive = UploadedArchive();
  EXPECT_EQ(Sha256Hex(archive), Posts().front().name);
  ExpectArchived(Entries(archive));
  EXPECT_EQ(root.LogText().find("Unable to archive now"), std::string::npos) << root.LogText();
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

// A quiet window that opens while an archive is being posted and an action's file is being
// downloaded holds both back, and both go on from where they were once it ends.
TEST_F(UploadEndToEnd, QuietWindowPausesADownloadAndAnUploadAndBothResumeAfterIt) {
  WriteLogs();
  // The window starts at the minute now and ends 40 seconds from now; an action turns it on.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  AddDefaultSettings(SettingLine("_TVKClient_ArchiveManager_OperatingMode", "1") +
                     SettingLine("_TVKClient_ArchiveManager_IntervalSeconds", "600") +
                     SettingLine("_TVKClient_ArchiveManager_FileSet-logs", root.Path() + "/logs/*.txt") +
                     SettingLine("_TVKClient_UploadManager_ChunkSize", "4096") +
                     SettingLine("_TVKClient_UploadManager_ThrottleKBPS", "3") +
                     SettingLine("_TVKClient_Resource_QuietStartTime",
                                 std::to_string(local.tm_hour) + ":" + std::to_string(local.tm_min)) +
                     SettingLine("_TVKClient_Resource_QuietSeconds", std::to_string(local.tm_sec + 40)));
  const std::string go = root.Path() + "/go";
  const std::string content = ScriptActionsFile(
      deployment, {{51, "download " + Base() + "/files/one.bin"},
                   {52, "setting \"_TVKClient_Resource_QuietEnable\"=\"1\" on \"{now}\" for client", "",
                    "exists file \"" + go + "\""}});
  const std::string download =
      "{\"prefix\": \"/qxmirror/downloads/51/1\", \"bodySize\": 1000000, \"bytesPerSecond\": 20000}";
  relay.SetScript(StandardRelayScript(
      deployment, Base(), content,
      {PrefixRoute("/DownloadRequest", "", "1\naid=51,index=1,sha1=null,state=Available\n"), download,
       "{\"prefix\": " + JsonText(kPostPath) + ", \"status\": 200, \"upload\": " + JsonText(Uploads()) + "}",
       "{\"prefix\": \"/cgi-bin/qxmastrel/clientregister.exe\", \"status\": 200, \"headers\": "
       "{\"x-vantor-zozureva-computerid\": \"123,1,52311\", \"x-vantor-clientregister-version\": \"11.0.5.203\", "
       "\"x-vantor-localrelay-version\": \"11.0.5.203\"}, \"body\": \"\"}"}));
  const auto downloadRequests = [&] {
    std::vector<std::string> found;
    for (const std::string& line : relay.Requests())
      if (line.find("\"path\": \"/qxmirror/downloads/51/1") != std::string::npos) found.push_back(line);
    return found;
  };

  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(PollUntil([&] { return !Posts().empty() && !downloadRequests().empty(); }, std::chrono::seconds(60)))
      << root.LogText();
  WriteFile(go, "");
  ASSERT_TRUE(agent.WaitForLog("Start quiet mode.", std::chrono::seconds(30))) << root.LogText();
  // Whatever was on its way when the window opened lands; nothing is sent after that.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const std::size_t postsBefore = Posts().size(), downloadsBefore = downloadRequests().size();
  ASSERT_LT(Posts().back().end + 1, Posts().back().size) << "the upload ended before the window";
  std::this_thread::sleep_for(std::chrono::seconds(8));
  EXPECT_EQ(root.LogText().find("End quiet mode."), std::string::npos) << root.LogText();
  EXPECT_EQ(Posts().size(), postsBefore);
  EXPECT_EQ(downloadRequests().size(), downloadsBefore);

  ASSERT_TRUE(agent.WaitForLog("End quiet mode.", std::chrono::seconds(60))) << root.LogText();
  // The upload goes on where the relay says it stands and ends with the whole archive.
  ASSERT_TRUE(PollUntil([&] { return !UploadedArchive().empty(); }, std::chrono::seconds(90))) << root.LogText();
  EXPECT_GT(Posts().size(), postsBefore);
  EXPECT_EQ(Sha256Hex(UploadedArchive()), Posts().front().name);
  // The download asks for the rest of the file only, and the action ends with it.
  ASSERT_TRUE(agent.WaitForLog("(action:51) ending action", std::chrono::seconds(90))) << root.LogText();
  const std::vector<std::string> requests = downloadRequests();
  ASSERT_GT(requests.size(), downloadsBefore);
  EXPECT_TRUE(std::regex_search(requests.back(), std::regex("\"Range\": \"bytes=[1-9]\\d*-\""))) << requests.back();
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

// A file of a file set that is swapped for a link to a root-only file between the selection
// and the copy is not followed: the secret reaches neither the archive area nor the relay, and
// the other file of the set is archived as it was.
TEST_F(UploadEndToEnd, ALinkSwappedIntoAFileSetAfterTheSelectionIsNotFollowed) {
  ASSERT_EQ(::geteuid(), 0u) << "the open is held through permission events";
  const std::string logs = ArchiveNowOfLogs({{"a.txt", "public a\n"}, {"b.txt", "public b\n"}}, "*.txt");
  const std::string secret = root.Path() + "/secret";
  WriteFile(secret, "TOPSECRET\n");
  std::filesystem::permissions(secret, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // The first copy opens one file; the other one becomes a link before that open goes on.
  std::string held;
  FirstOpenHold hold({logs + "/a.txt", logs + "/b.txt"}, [&](const std::string& opened) {
    held = opened;
    const std::string other = opened == logs + "/a.txt" ? logs + "/b.txt" : logs + "/a.txt";
    std::filesystem::create_symlink(secret, other + ".link");
    std::filesystem::rename(other + ".link", other);
  });
  ASSERT_TRUE(hold.Ready());

  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(PollUntil([&] { return !UploadedArchive().empty(); }, std::chrono::seconds(60))) << root.LogText();
  ASSERT_TRUE(hold.Opened());
  const std::map<std::string, std::string> entries = Entries(UploadedArchive());
  for (const auto& [name, bytes] : entries) EXPECT_EQ(bytes.find("TOPSECRET"), std::string::npos) << name;
  for (const auto& [path, bytes] : ArchiveAreaFiles()) EXPECT_EQ(bytes.find("TOPSECRET"), std::string::npos) << path;
  const std::string kept = held == logs + "/a.txt" ? "public a\n" : "public b\n";
  EXPECT_EQ(std::count_if(entries.begin(), entries.end(), [&](const auto& entry) { return entry.second == kept; }), 1)
      << held;
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

// A sparse file far over the size limit is never copied: the agent's archive area sits on a
// disk of 4 MiB that a copy of it would fill, and still the build ends with the limit noted,
// no copies in Next and only the index sent.
TEST_F(UploadEndToEnd, AFileSetOverTheSizeLimitIsListedButNotCopied) {
  ASSERT_EQ(::geteuid(), 0u) << "the archive area is a disk of its own in the agent's mount namespace";
  const std::string logs = ArchiveNowOfLogs({{"small.txt", "small"}, {"big.bin", ""}}, "*");
  const std::uint64_t big = 3000000000ull;
  std::filesystem::resize_file(logs + "/big.bin", big);
  std::filesystem::create_directories(ArchiveArea());

  AgentOptions options = LocalAgent();
  const std::string agentProgram = options.program;
  options.program = "/usr/bin/unshare";
  options.arguments = {"--mount", "--propagation", "private", "/bin/sh", "-c",
                       "/bin/mount -t tmpfs -o size=4194304 tmpfs '" + ArchiveArea() + "' && exec '" + agentProgram +
                           "' -noservice"};
  AgentProcess agent(root, options);
  ASSERT_TRUE(PollUntil([&] { return !UploadedArchive().empty(); }, std::chrono::seconds(60))) << root.LogText();
  const std::map<std::string, std::string> entries = Entries(UploadedArchive());
  ASSERT_EQ(entries.size(), 1u);
  const std::string& index = entries.at("Index.txt");
  EXPECT_NE(index.find("MaxArchiveSize: Exceeded\r\n"), std::string::npos) << index;
  EXPECT_NE(index.find("Archive-Size: " + std::to_string(big + 5) + "\r\n"), std::string::npos) << index;
  EXPECT_NE(index.find("\r\nSIZE: " + std::to_string(big) + "\r\n"), std::string::npos) << index;
  // Next holds the index until the merge moves it to Last; no copy is in either.
  for (const auto& [path, bytes] : ArchiveAreaFiles(agent.Pid()))
    EXPECT_EQ(path.substr(path.rfind('/') + 1), "Index.txt") << path;
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

// Each start makes a chunk file for its posts. Whatever a start or a stop finds of earlier runs
// goes, those of a run killed mid-post included, so they never pile up; an upload queued and
// refused by the relay stays queued through every kind of stop, and is posted again by the next life.
TEST_F(UploadEndToEnd, ChunkFilesDoNotPileUpAcrossRestartsAndAQueuedUploadStays) {
  const auto count = [](const std::vector<std::string>& lines, const std::string& prefix) {
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.rfind(prefix, 0) == 0;
    }));
  };
  // The lives that reached the service loop, past the start of the upload manager.
  const auto lives = [&] {
    const std::string log = root.LogText();
    std::size_t found = 0;
    for (std::size_t at = log.find("Entering Service Loop."); at != std::string::npos;
         at = log.find("Entering Service Loop.", at + 1))
      ++found;
    return found;
  };
  std::filesystem::create_directories(UploadFolder());
  WriteFile(UploadFolder() + "/uplAbC123", "the chunk of a run killed mid-post");
  WriteFile(UploadFolder() + "/uplAbC123_reponse", "");
  relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, {}), {Registration()}));
  for (const int stop : {SIGKILL, SIGTERM, SIGKILL, SIGKILL, SIGTERM}) {
    SCOPED_TRACE(stop);
    const std::size_t before = lives();
    AgentProcess agent(root, LocalAgent());
    // Well into this life: its own chunk file, and nothing of the lives before.
    ASSERT_TRUE(PollUntil([&] { return lives() > before; })) << root.LogText();
    EXPECT_EQ(ChunkFiles().size(), 1u) << ::testing::PrintToString(ChunkFiles());
    EXPECT_NE(ChunkFiles().front(), "uplAbC123");
    agent.Signal(stop);
    agent.Wait();
    EXPECT_EQ(ChunkFiles().size(), stop == SIGKILL ? 1u : 0u) << ::testing::PrintToString(ChunkFiles());
  }

  const std::string name(64, 'a');
  const std::string queued = UploadFolder() + "/sha256/" + name;
  const std::string bytes = Noise(20000, 3);
  std::filesystem::create_directories(UploadFolder() + "/sha256");
  WriteFile(queued, bytes);
  relay.SetScript(RefusingScript());
  const std::string posted = std::string(kPostPath) + "?sha256=" + name + "&range=0,";
  for (const int stop : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(stop);
    const std::size_t before = count(RequestedPaths(), posted);
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(PollUntil([&] { return count(RequestedPaths(), posted) > before; }, std::chrono::seconds(60)))
        << root.LogText();
    agent.Signal(stop);
    agent.Wait();
    EXPECT_EQ(ReadFile(queued), bytes);
    // A post cut short leaves its chunk and response.
    EXPECT_LE(ChunkFiles().size(), stop == SIGKILL ? 2u : 0u) << ::testing::PrintToString(ChunkFiles());
  }
}

constexpr char kRelayAddress[] = "127.0.0.2";

TestPeer::FakeRelayOptions RelayOffLoopback() {
  TestPeer::FakeRelayOptions options;
  options.address = kRelayAddress;
  return options;
}

// The relay on 127.0.0.2 (no loopback name, which the agent never sends through a proxy),
// reached only through tinyproxy, which passes on what carries the configured credentials.
class AgentUploadsThroughTheProxy : public UploadEndToEnd {
 protected:
  AgentUploadsThroughTheProxy() : UploadEndToEnd(RelayOffLoopback()) {}
  void SetUp() override {
    UploadEndToEnd::SetUp();
    if (!TestPeer::Available("tinyproxy")) GTEST_SKIP() << "tinyproxy is not installed";
    proxy = std::make_unique<AgentProxy>();
    ASSERT_TRUE(proxy->Ready());
    deployment.IssueSignerFor(kRelayAddress);
    deployment.WriteMasthead(root.MastheadPath(), RelayAt());
    AddDefaultSettings(proxy->Settings());
  }
  std::string RelayAt() const { return std::string(kRelayAddress) + ":" + std::to_string(relay.HttpPort()); }
  std::string RelayBase() const override { return "http://" + RelayAt(); }
  // The upload posts the relay heard, each with whether it came through the proxy.
  std::vector<bool> PostsThroughTheProxy() const {
    std::vector<bool> through;
    for (const std::string& line : relay.Requests())
      if (line.find(std::string("\"path\": \"") + kPostPath + "?") != std::string::npos)
        through.push_back(line.find("tinyproxy") != std::string::npos);
    return through;
  }

  std::unique_ptr<AgentProxy> proxy;
};

class AgentUploadsThroughTheProxyAcrossAStop : public AgentUploadsThroughTheProxy,
                                               public ::testing::WithParamInterface<StopCase> {};

// An archive posted in chunks through the authenticating proxy reaches the relay whole. A stop
// mid-upload loses nothing: the next start goes on from what the relay holds, sends the
// archive only once, and builds no second one.
TEST_P(AgentUploadsThroughTheProxyAcrossAStop, AnArchiveArrivesWholeAfterAStopMidUpload) {
  ArchiveNowOfLogs({{"alpha.txt", alpha_}, {"beta.txt", "beta\n"}}, "*.txt");
  AddDefaultSettings(SettingLine("_TVKClient_UploadManager_ChunkSize", "4096") +
                     SettingLine("_TVKClient_UploadManager_ThrottleKBPS", "8"));
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(PollUntil([&] { return Posts().size() >= 3; }, std::chrono::seconds(90)))
        << root.LogText() << proxy->LogText();
    agent.Signal(GetParam().signal);
    agent.Wait(std::chrono::seconds(60));
  }
  const std::size_t before = Posts().size();
  ASSERT_LT(Posts().back().end + 1, Posts().back().size) << "the upload ended before the stop";
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(PollUntil([&] { return !UploadedArchive().empty(); }, std::chrono::seconds(90)))
      << root.LogText() << proxy->LogText();
  const std::vector<Post> posts = Posts();
  ASSERT_GT(posts.size(), before);
  const std::string archive = UploadedArchive();
  EXPECT_EQ(Sha256Hex(archive), posts.front().name);
  ExpectArchived(Entries(archive));
  std::uint64_t sent = 0;
  for (const Post& post : posts) {
    EXPECT_EQ(post.name, posts.front().name);
    sent += post.length;
  }
  // At most the chunk on its way at the stop and the first of the new life come twice.
  EXPECT_LE(sent, posts.front().size + 2 * 4096u);
  EXPECT_EQ(posts[before].start, 0u);
  EXPECT_GT(posts[before + 1].start, 0u);
  for (const bool through : PostsThroughTheProxy()) EXPECT_TRUE(through);
  EXPECT_NE(proxy->LogText().find(kPostPath), std::string::npos) << proxy->LogText();
  EXPECT_EQ(root.LogText().find("Error uploading file"), std::string::npos) << root.LogText();
  // Once the relay holds it all, the queued copy goes.
  EXPECT_TRUE(PollUntil([&] { return std::filesystem::is_empty(UploadFolder() + "/sha256"); }));
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

INSTANTIATE_TEST_SUITE_P(Stops, AgentUploadsThroughTheProxyAcrossAStop,
                         ::testing::Values(StopCase{"Sigterm", SIGTERM}, StopCase{"Kill", SIGKILL}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// The proxy's user changes while the agent runs: the proxy now lets through only the new user,
// and the settings file is edited by hand to name it. An upload queued after the edit reaches
// the relay whole through the proxy, with no relay selection in between.
TEST_F(AgentUploadsThroughTheProxy, PostsWithTheProxyUserChangedWhileTheAgentRuns) {
  relay.SetScript(Script(ScriptActionsFile(deployment, {})));
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog("Entering Service Loop.", std::chrono::seconds(60))) << root.LogText();
  ASSERT_NE(proxy->LogText().find("RequestType=RegisterMe"), std::string::npos) << proxy->LogText();
  const std::size_t selections = CountOf(root.LogText(), "Selection Complete");

  const int port = proxy->Port();
  proxy.reset();
  proxy = std::make_unique<AgentProxy>("agent2", port);
  ASSERT_TRUE(proxy->Ready());
  ReplaceSettingByHand(root, "_TVKClient_Comm_ProxyUser", "agent2");

  const std::string name(64, 'c');
  const std::string bytes = Noise(20000, 5);
  std::filesystem::create_directories(UploadFolder() + "/sha256");
  WriteFile(UploadFolder() + "/sha256/_" + name, bytes);
  std::filesystem::rename(UploadFolder() + "/sha256/_" + name, UploadFolder() + "/sha256/" + name);
  ASSERT_TRUE(PollUntil([&] { return !UploadedArchive().empty(); }, std::chrono::seconds(60)))
      << root.LogText() << proxy->LogText();
  EXPECT_EQ(ReadFile(UploadedArchive()), bytes);
  EXPECT_EQ(Posts().front().name, name);
  for (const bool through : PostsThroughTheProxy()) EXPECT_TRUE(through);
  EXPECT_NE(proxy->LogText().find(kPostPath), std::string::npos) << proxy->LogText();
  EXPECT_EQ(CountOf(root.LogText(), "Selection Complete"), selections) << root.LogText();
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

class UploadInAnEightBitLocale : public UploadEndToEnd, public ::testing::WithParamInterface<StopCase> {};

// Under an eight-bit local character set the index spells a file's path in that set on its
// "URL:" line and in UTF-8 on its "UTF8URL:" line. A stop once the archive is posted loses
// nothing and sends nothing twice: the next start keeps the index as it was written and posts
// no archive again.
TEST_P(UploadInAnEightBitLocale, TheIndexCarriesTheLocalURLBesideTheUTF8One) {
  constexpr char kLocale[] = "fr_FR.ISO-8859-1";
  const std::string locales = root.Path() + "/locales";
  ASSERT_TRUE(BuildLocale(locales, kLocale)) << "localedef made no " << kLocale;
  // "café.txt" as the eight-bit locale names it on disk.
  const std::string logs = ArchiveNowOfLogs({{"caf\xE9.txt", "latin\n"}, {"plain.txt", "plain\n"}}, "*.txt");
  AgentOptions options = LocalAgent();
  options.environment = {"LOCPATH=" + locales, std::string("LANG=") + kLocale, "LC_ALL", "LC_CTYPE"};
  const std::string lines = "\r\nURL: file://" + logs + "/caf%e9.txt\r\nUTF8URL: file://" + logs + "/caf%c3%a9.txt\r\n";
  std::string posted;
  {
    AgentProcess agent(root, options);
    ASSERT_TRUE(PollUntil([&] { return !UploadedArchive().empty(); }, std::chrono::seconds(60))) << root.LogText();
    posted = Posts().front().name;
    const std::map<std::string, std::string> entries = Entries(UploadedArchive());
    ASSERT_TRUE(entries.count("Index.txt"));
    const std::string& index = entries.at("Index.txt");
    EXPECT_NE(index.find(lines), std::string::npos) << index;
    EXPECT_NE(index.find("\r\nURL: file://" + logs + "/plain.txt\r\nUTF8URL: file://" + logs + "/plain.txt\r\n"),
              std::string::npos)
        << index;
    EXPECT_NE(std::find_if(entries.begin(), entries.end(), [](const auto& entry) { return entry.second == "latin\n"; }),
              entries.end());
    agent.Signal(GetParam().signal);
    agent.Wait(std::chrono::seconds(60));
  }
  const auto indexLines = [&] {
    std::size_t found = 0;
    for (const auto& [path, bytes] : ArchiveAreaFiles())
      if (path.size() >= 9 && path.substr(path.size() - 9) == "Index.txt") found += bytes.find(lines) != std::string::npos;
    return found;
  };
  EXPECT_EQ(indexLines(), 1u);
  const auto lives = [&] { return CountOf(root.LogText(), "Entering Service Loop."); };
  const std::size_t before = lives();
  AgentProcess agent(root, options);
  ASSERT_TRUE(PollUntil([&] { return lives() > before; }, std::chrono::seconds(60))) << root.LogText();
  // A few passes of the new life: nothing is built or posted again.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  for (const Post& post : Posts()) EXPECT_EQ(post.name, posted);
  EXPECT_EQ(indexLines(), 1u);
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

INSTANTIATE_TEST_SUITE_P(Stops, UploadInAnEightBitLocale,
                         ::testing::Values(StopCase{"Sigterm", SIGTERM}, StopCase{"Kill", SIGKILL}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

}  // namespace
