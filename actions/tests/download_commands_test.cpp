// The download commands: items collected before the action ran, and "download now" against a
// scripted HTTP origin on 127.0.0.1 (success, 404, a body shorter than announced, a stop while
// the origin hangs, through tinyproxy or direct), every target one plain name inside "__Download".
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "actions/downloads/download_item.h"
#include "actions/tests/command_fixture.h"
#include "testsupport/http_peers.h"
#include "testsupport/peer.h"

using command_fixture::CommandTest;
using command_fixture::Shell;

namespace {

class DownloadCommands : public CommandTest {
 public:
  std::string Download(const std::string& name) const { return Path("__Download/" + name); }

  // Runs one line as the active action does, finishing a pending part once it ended.
  std::string RunLine(const std::string& line) {
    UText text(line);
    if (!command->ParseCommand(text)) return "PARSE";
    ActionStep step;
    step.lines = text;
    if (!command->Execute(step)) return "FAIL";
    if (!step.pending) return "ok";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!step.pending->IsFinished() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return command->ContinuePendingCommand(step.pending) ? "ok" : "FAIL";
  }

  void Origin(const std::string& script, const std::string& host = "127.0.0.1") {
    Write("origin.json", script);
    origin_ = std::make_unique<TestPeer::HttpPeerProcess>(std::vector<std::string>{
        "origin", "--host", host, "--script", Path("origin.json"), "--log", Path("origin.log")});
    ASSERT_TRUE(origin_->Ready());
    host_ = host;
  }
  std::string Url(const std::string& path) const { return "http://" + host_ + ":" + std::to_string(origin_->Port()) + path; }

  std::unique_ptr<TestPeer::HttpPeerProcess> origin_;
  std::string host_;
};

}  // namespace

// A command confirms the item the walk collected for its own line (every line here is line 1),
// and only when that line lay in a taken branch: an item of another line, of the same URL too,
// does not stand in for it.
TEST_F(DownloadCommands, CollectedItemsAreConfirmedNeverFetched) {
  enum class Item { None, Active, Inactive, OtherLine };
  struct Case {
    const char* name;
    Item item;
    std::string line;
    std::string result;
    std::string log;
  };
  const std::string notMarked = "Command failed (File was not marked for prefetch in download pre-pass ";
  const Case cases[] = {
      {"Collected", Item::Active, "download http://relay.example/files/tool.bin", "ok",
       "Command succeeded (Using download manager collected file) | http://relay.example/files/tool.bin"},
      {"OptionWords", Item::Active, "download save open http://relay.example/files/tool.bin", "ok",
       "Command succeeded (Using download manager collected file) | save open http://relay.example/files/tool.bin"},
      {"As", Item::Active, "download as tool.bin http://relay.example/files/tool.bin", "ok",
       "Command succeeded (Using download manager collected file) | tool.bin http://relay.example/files/tool.bin"},
      {"NotCollected", Item::None, "download http://relay.example/files/tool.bin", "FAIL",
       notMarked + "'http://relay.example/files/tool.bin') | http://relay.example/files/tool.bin"},
      {"Inactive", Item::Inactive, "download http://relay.example/files/skipped.bin", "FAIL",
       notMarked + "'http://relay.example/files/skipped.bin') | http://relay.example/files/skipped.bin"},
      {"AnotherLinesItem", Item::OtherLine, "download http://relay.example/files/tool.bin", "FAIL",
       notMarked + "'http://relay.example/files/tool.bin') | http://relay.example/files/tool.bin"},
      {"CollectedButMissing", Item::Active, "download as other.bin http://relay.example/files/tool.bin", "FAIL",
       "Command failed (Can't download 'http://relay.example/files/tool.bin'. Can't find a place to put it.) | "
       "other.bin http://relay.example/files/tool.bin"},
      {"FileUrl", Item::Active, "download file:///etc/passwd", "FAIL",
       "Command failed (Can't download local file 'passwd') | file:///etc/passwd"},
      {"AsParentName", Item::Active, "download as .. http://relay.example/files/tool.bin", "FAIL",
       "Command failed (Can't download 'http://relay.example/files/tool.bin'. Can't find a place to put it.) | "
       ".. http://relay.example/files/tool.bin"},
      {"NoUrl", Item::Active, "download as tool.bin", "FAIL", "Command failed (No URL to download) | tool.bin"},
      {"PrefetchCollected", Item::Active, "prefetch tool.bin sha256:ab size:4 http://relay.example/files/tool.bin",
       "ok",
       "Command succeeded (Prefetch download manager collected file) | tool.bin sha256:ab size:4 "
       "http://relay.example/files/tool.bin"},
      {"PrefetchOfAnotherLine", Item::OtherLine,
       "prefetch tool.bin sha256:ab size:4 http://relay.example/files/tool.bin", "FAIL",
       notMarked + "'http://relay.example/files/tool.bin') | tool.bin sha256:ab size:4 "
                   "http://relay.example/files/tool.bin"},
      {"PrefetchThreeWords", Item::Active, "prefetch tool.bin sha256:ab size:4", "FAIL",
       "Command failed (Missing <name> <hashalgorithm>:<value> size:<value> <url> for prefetch) | tool.bin sha256:ab size:4"},
      {"PrefetchFileUrl", Item::Active, "prefetch x sha256:ab size:4 file:///etc/passwd", "FAIL",
       "Command failed (Can't download local file 'file:///etc/passwd') | x sha256:ab size:4 file:///etc/passwd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(work);
    Write("__Download/tool.bin", "tool");
    context.log.clear();
    NewCommand();
    DownloadList downloads;
    if (c.item != Item::None) {
      DownloadItem& item = downloads.AddNumbered(UText("http://relay.example/files/tool.bin"), UText("size:4"),
                                                 UText("sha256:ab"), UText(""), c.item != Item::Inactive, false);
      item.line = c.item == Item::OtherLine ? 2 : 1;
    }
    command->SetDownloads(&downloads);
    EXPECT_EQ(RunLine(c.line), c.result);
    EXPECT_EQ(Last(), c.log);
  }
}

TEST_F(DownloadCommands, DownloadNowFetchesIntoTheDownloadFolder) {
  const std::string body = "downloaded bytes\n";
  Origin(R"({"routes": {
      "/files/good.txt": [{"raw": "HTTP/1.1 200 OK\r\nContent-Length: 17\r\n\r\ndownloaded bytes\n"}],
      "/files/missing": [{"raw": "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"}],
      "/files/short": [{"raw": "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly part", "then": "close"}],
      "/files/slow": [{"raw": "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nbegin", "then": "hang"}]},
    "default": {"raw": "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"}})");
  struct Case {
    const char* name;
    std::string line;
    std::string result;
    std::string logPrefix;
    std::string file;     // expected in __Download ("" for none)
    std::string content;
  };
  const Case cases[] = {
      {"Now", "download now " + Url("/files/good.txt"), "ok", "Command succeeded | now ", "good.txt", body},
      {"NowAs", "download now as renamed.txt " + Url("/files/good.txt"), "ok", "Command succeeded | renamed.txt ",
       "renamed.txt", body},
      {"NotFound", "download now as x " + Url("/files/missing"), "FAIL", "Command failed (Can't download file '", "", ""},
      {"ShortBody", "download now as short " + Url("/files/short"), "FAIL", "Command failed (Can't download file '", "",
       ""},
      {"NameFromUrlRefused", "download now " + Url("/files/"), "FAIL",
       "Command failed (download now can't make a proper filename from '" + Url("/files/") +
           "'', use 'download now as' instead)",
       "", ""},
      {"AsSlashRefused", "download now as a/b " + Url("/files/good.txt"), "FAIL",
       "Command failed (download now can't make a proper filename from '", "", ""},
      {"FileUrl", "download now file:///etc/passwd", "FAIL", "Command failed (Can't download local file 'passwd')", "",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(work + "/__Download");
    context.log.clear();
    NewCommand();
    EXPECT_EQ(RunLine(c.line), c.result);
    EXPECT_EQ(Last().rfind(c.logPrefix, 0), 0u) << Last();
    if (!c.file.empty()) {
      EXPECT_EQ(Read(Download(c.file)), c.content);
    }
    if (c.result == "FAIL") {
      EXPECT_EQ(Shell("ls -A '" + work + "/__Download' 2>/dev/null"), "");
    }
  }
  EXPECT_FALSE(context.downloadMessages.empty());
  EXPECT_EQ(context.downloadMessages.front().rfind("Download success: ", 0), 0u);

  // A stop request while the origin holds the body back: "Canceled", and no partial file.
  context.log.clear();
  NewCommand();
  const std::string line = "download now as slow " + Url("/files/slow");
  UText remaining(line);
  ASSERT_TRUE(command->ParseCommand(remaining));
  ActionStep step;
  step.lines = remaining;
  ASSERT_TRUE(command->Execute(step));
  ASSERT_TRUE(step.pending);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  context.stopDownloads = true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!step.pending->IsFinished() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(command->ContinuePendingCommand(step.pending));
  EXPECT_EQ(Last(), "Command failed (Canceled) | slow " + Url("/files/slow"));
  EXPECT_EQ(Shell("ls -A '" + work + "/__Download'"), "");
  context.stopDownloads = false;
}

// "download now" takes its connection from the context at the time of the command: through the
// proxy it names, with its credentials, or direct; the download rate goes with the request.
TEST_F(DownloadCommands, DownloadNowUsesTheConnectionTheContextGives) {
  if (!TestPeer::Available("tinyproxy")) GTEST_SKIP() << "tinyproxy is not installed";
  TestPeer::ProxyLogFolder proxyLog;
  TestPeer::HttpPeerProcess proxy({"proxy", "--user", "user", "--password", "secret", "--log", proxyLog.Log()});
  ASSERT_TRUE(proxy.Ready());
  // Not a loopback name: the client never sends those through a proxy.
  Origin(R"({"routes": {}, "default": {"raw": "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nbytes\n"}})", "127.0.0.2");
  struct Case {
    const char* name;
    bool throughProxy;
    std::uint32_t rate;
  };
  for (const Case& c : {Case{"Proxy", true, 4096}, Case{"Direct", false, 0}}) {
    SCOPED_TRACE(c.name);
    context.downloadConnection = HttpConnectionSettings();
    if (c.throughProxy) {
      context.downloadConnection.proxyHost = UText("127.0.0.1");
      context.downloadConnection.proxyPort = static_cast<std::uint16_t>(proxy.Port());
      context.downloadConnection.proxyUser = UText("user");
      context.downloadConnection.proxyPassword = UText("secret");
    }
    context.downloadRate = c.rate;
    NewCommand();
    const std::string path = std::string("/files/") + c.name;
    EXPECT_EQ(RunLine("download now as " + std::string(c.name) + " " + Url(path)), "ok") << Last();
    EXPECT_EQ(Read(Download(c.name)), "bytes\n");
    std::string head;
    for (std::istringstream lines(Read(Path("origin.log"))); std::getline(lines, head);)
      if (head.find("\"path\": \"" + path + "\"") != std::string::npos) break;
    EXPECT_EQ(head.find("tinyproxy") != std::string::npos, c.throughProxy) << head;
    // The proxy passes the header on with a blank after its colon.
    const std::string rate = "x-tvk-download-bytespersecond:" + std::string(c.throughProxy ? " " : "");
    EXPECT_EQ(head.find(rate + std::to_string(c.rate) + "\\r\\n") != std::string::npos, c.rate != 0) << head;
    EXPECT_EQ(proxyLog.Text().find("GET " + Url(path) + " ") != std::string::npos, c.throughProxy) << proxyLog.Text();
  }
}
