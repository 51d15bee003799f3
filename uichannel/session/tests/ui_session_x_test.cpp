// The session with the real launch: an Xvfb display, nobody's console login carrying it, and
// the stand-in client started in it by the session thread, killed, and started again once the
// relaunch delay has passed on the session's clock.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include <algorithm>

#include "agent/core/control_manager.h"
#include "data/system/tests/scratch_tree.h"
#include "platform/files/storage_locations.h"
#include "testsupport/peer.h"
#include "uichannel/messages/ui_message_queue.h"
#include "uichannel/session/ui_session.h"
#include "uichannel/transport/tests/x_session_fixtures.h"

namespace {

using xfixtures::ReadFile;

std::atomic<std::int64_t> xNow{1'900'000'000'000'000};
std::int64_t XClock() { return xNow.load(); }
std::atomic<bool> xStop{false};

constexpr std::int64_t kSecond = 1'000'000;

class UISessionInXSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ControlManager::Instance();
    ::chmod(tree_.Path().c_str(), 0755);
    reports_ = tree_.Folder("reports");
    ::chmod(reports_.c_str(), 0777);
    ::chmod(tree_.Folder("reports/frames").c_str(), 0777);
    const std::string hello =
        "<?xml version=\"1.0\"?><ClientToUI><ReadyForData><ClientUIPid>1</ClientUIPid></ReadyForData></ClientToUI>";
    const char length[4] = {0, 0, 0, static_cast<char>(hello.size())};
    tree_.Write("reports/announce", std::string(length, 4) + hello);
    program_ = tree_.At("XTVKClientUI");
    std::filesystem::copy_file(TVK_CLIENT_STUB, program_);
    ::chmod(program_.c_str(), 0755);
    const char* old = std::getenv("TVK_ROOT");
    if (old != nullptr) savedRoot_ = old;
    ::setenv("TVK_ROOT", tree_.Folder("root").c_str(), 1);
    SetIOChannelClock(&XClock);
  }
  void TearDown() override {
    xStop.store(true);
    UISession::Close();
    xStop.store(false);
    SetIOChannelClock(nullptr);
    xfixtures::StopChild(login_);
    xfixtures::RecordConsoleLogin(-1);
    UserSessionList::Global().Refresh();
    if (savedRoot_.empty()) {
      ::unsetenv("TVK_ROOT");
    } else {
      ::setenv("TVK_ROOT", savedRoot_.c_str(), 1);
    }
  }

  void Open() {
    UISessionConfig config;
    config.clientProgram = FileLocation(program_);
    config.clientArgument = UText(reports_);
    // The agent's own cache and client folders, reached through their rows.
    StorageLocations::SetStorageLocation(FileLocation(tree_.Folder("root/var/opt/TVKClient")));
    config.uiCacheFolder = FileLocation(tree_.Folder("root/var/opt/TVKClient/__TVKData/__UICache"));
    config.sessionFolder = FileLocation();
    config.userSettingsLocation = FileLocation(tree_.At("root/var/opt/TVKClient/UserSettings.db"));
    UISessionEnvironment environment;
    environment.clock = &XClock;
    environment.stopRequested = [] { return xStop.load(); };
    environment.passMilliseconds = 20;
    UISession::Open(config, std::move(environment));
  }
  std::string Report(const char* name) const { return ReadFile(reports_ + "/" + name); }
  bool Started() {
    return xfixtures::EventuallyWithin([this] { return Report("display") == "open\n" && !Report("pid").empty(); });
  }
  // The session's reports to the action engine of one kind, taken from its queue.
  template <class T>
  std::vector<std::unique_ptr<T>> Reports() {
    UIDataList list;
    UIActionQueue::Instance().TakeAll(list);
    std::vector<std::unique_ptr<T>> found;
    for (UIDataHolder& message : list) {
      if (message->kind == static_cast<std::int32_t>(T::Code)) found.emplace_back(&UIDataCast<T>(*message.release()));
    }
    return found;
  }
  std::string FramePath(int number) const {
    char name[32];
    std::snprintf(name, sizeof name, "/frames/%04d.xml", number);
    return reports_ + name;
  }
  std::string Frame(int number) const { return ReadFile(FramePath(number)); }
  std::string XPath(int number, const std::string& expression) const {
    std::string value = TestPeer::Run("xmllint --xpath '" + expression + "' '" + FramePath(number) + "' 2>/dev/null");
    if (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }
  void ClearReports() {
    for (const char* name : {"argv", "environ", "ids", "fds", "stderr", "pid", "display"}) {
      std::filesystem::remove(reports_ + "/" + name);
    }
  }

  ScratchTree tree_;
  std::string reports_, program_, savedRoot_;
  pid_t login_ = -1;
};

TEST_F(UISessionInXSession, StartsTheClientInTheConsoleSessionAndRelaunchesItFiveMinutesAfterACrash) {
  const std::string authority = tree_.At("xauth");
  const xfixtures::AuthorizedDisplay display(authority);
  ASSERT_FALSE(display.Name().empty()) << "no X server started";
  login_ = xfixtures::StartNobodyLogin(display.Name(), authority);
  Open();
  ASSERT_TRUE(Started()) << "the client did not start: " << Report("environ") << Report("display");
  EXPECT_NE(Report("environ").find("DISPLAY=" + display.Name() + "\n"), std::string::npos) << Report("environ");
  EXPECT_NE(Report("environ").find("XAUTHORITY=" + authority + "\n"), std::string::npos);
  ASSERT_TRUE(xfixtures::EventuallyWithin(
      [&] { return display.Run("xwininfo -root -tree").find("\"XTVKClientUI stub\"") != std::string::npos; }));
  if (const char* shot = std::getenv("TVK_TEST_SCREENSHOT")) display.Run(std::string("import -window root ") + shot);

  EXPECT_TRUE(UISession::IsConnected());

  // The client announced itself: it is brought up to date, then gets what the agent posts.
  ASSERT_TRUE(xfixtures::EventuallyWithin([this] { return !Frame(0).empty(); }));
  EXPECT_EQ(XPath(0, "name(/ClientToUI/*)"), "InitializationInfo");
  const std::string base =
      tree_.At("root/var/opt/TVKClient/__TVKData/__UISession/" + std::to_string(login_) + "_nobody");
  EXPECT_EQ(XPath(0, "string(//BaseDirectory)"), base);
  struct stat folder {};
  ASSERT_EQ(::lstat(base.c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 07777, 0700u);
  EXPECT_EQ(folder.st_uid, ::geteuid() == 0 ? xfixtures::Nobody().pw_uid : ::geteuid());
  auto offer = std::make_unique<UIOfferData>();
  offer->id = 7;
  offer->title = UText("An offer");
  UIDataHolder posted = std::move(offer);
  PostUIMessage(posted);
  auto request = std::make_unique<UIActionData>();
  request->id = 8;
  request->title = UText("A request");
  request->answerTimeout = 60;
  posted = std::move(request);
  PostUIMessage(posted);
  ASSERT_TRUE(xfixtures::EventuallyWithin([this] { return !Frame(2).empty(); }));
  EXPECT_EQ(XPath(1, "name(/ClientToUI/*)"), "OfferAvailable");
  EXPECT_EQ(XPath(1, "string(//Title)"), "An offer");
  EXPECT_EQ(XPath(2, "name(/ClientToUI/*)"), "ActionRequest");
  EXPECT_EQ(XPath(2, "string(//Title)"), "A request");

  // The client crashes; the session reports it and waits out the relaunch delay.
  pid_t client = static_cast<pid_t>(std::stol(Report("pid")));
  ClearReports();
  ::kill(client, SIGKILL);
  ::waitpid(client, nullptr, 0);
  const std::int64_t crash = xNow.load();
  Reports<UISessionErrorData>();
  // A pass every 3 s of the session's clock, until one has seen the channel closed.
  std::int64_t reported = 0;
  for (std::int64_t at = crash; reported == 0 && at < crash + 240 * kSecond; at += 3 * kSecond) {
    xNow.store(at + 3 * kSecond);
    if (xfixtures::EventuallyWithin([this] { return !Reports<UISessionErrorData>().empty(); }, 1)) reported = xNow.load();
  }
  ASSERT_NE(reported, 0) << "the crash was not reported";
  xNow.store(crash + 240 * kSecond);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(Report("pid").empty()) << "relaunched before five minutes";
  Reports<UIUserLoginData>();

  xNow.store(std::max(reported, crash + 240 * kSecond) + 301 * kSecond);
  ASSERT_TRUE(Started()) << "the client did not come back";
  const auto logins = Reports<UIUserLoginData>();
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins.front()->attempts, 1u);
  EXPECT_NE(Report("environ").find("DISPLAY=" + display.Name() + "\n"), std::string::npos) << Report("environ");
  client = static_cast<pid_t>(std::stol(Report("pid")));
  xStop.store(true);
  UISession::Close();
  // The closed channel's client reads the end of its input and leaves.
  EXPECT_EQ(::waitpid(client, nullptr, 0), client);
}

}  // namespace
