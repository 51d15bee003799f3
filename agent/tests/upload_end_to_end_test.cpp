// Archives and their upload in the real agent process against the fake relay: the archive
// settings name files, the archive manager builds the archive (periodically, or when an action
// asks for it) and the upload manager posts it to the relay in chunks, resuming where the relay
// says after the relay drops a post. The test reassembles what the relay received and checks
// the index and every archived file.
#include <gtest/gtest.h>
#include <signal.h>

#include <ctime>
#include <filesystem>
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

class UploadEndToEnd : public AgentEndToEndBase {
 protected:
  // The registration names a server and relay recent enough for uploads; the posts go to a
  // folder of the relay's, which `extra` routes may close.
  std::string Script(const std::string& content, const std::string& postOptions = "") const {
    const std::string registration =
        "{\"prefix\": \"/cgi-bin/qxmastrel/clientregister.exe\", \"status\": 200, \"headers\": "
        "{\"x-vantor-zozureva-computerid\": \"123,1,52311\", \"x-vantor-clientregister-version\": \"11.0.5.203\", "
        "\"x-vantor-localrelay-version\": \"11.0.5.203\"}, \"body\": \"\"}";
    const std::string posts = "{\"prefix\": " + JsonText(kPostPath) + ", \"status\": 200, \"upload\": " +
                              JsonText(Uploads()) + postOptions + "}";
    return StandardRelayScript(deployment, Base(), content, {registration, posts});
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

}  // namespace
