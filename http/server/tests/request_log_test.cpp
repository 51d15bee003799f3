#include "http/server/request_log.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#include "http/server/tests/server_test_support.h"

namespace {

using ServerTest::TempFolder;

// Sets TZ for the test's lifetime.
class ZoneSetting {
 public:
  explicit ZoneSetting(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ZoneSetting() {
    if (old_.empty())
      ::unsetenv("TZ");
    else
      ::setenv("TZ", old_.c_str(), 1);
    ::tzset();
  }

 private:
  std::string old_;
};

std::string Python(const std::string& program) {
  std::string out = TestPeer::Run("/usr/bin/python3 -c '" + program + "'");
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(RequestLog, LineMatchesLocalTimeOfBerlin) {
  ZoneSetting zone("Europe/Berlin");
  for (std::int64_t instant : {1700000000LL, 1720000000LL, 946684799LL}) {
    SCOPED_TRACE(instant);
    const std::string stamp = TestPeer::Run(
        "TZ=Europe/Berlin /usr/bin/python3 -c 'import time; print(time.strftime(\"%Y-%m-%d %H:%M:%S %z\", "
        "time.localtime(" + std::to_string(instant) + ")), end=\"\")'");
    EXPECT_EQ(RequestLogLine(instant, HTTPMethod::Get, "/cgi-bin/x?user=a&Password=hunter2", IPAddress::V4(10, 0, 0, 5)),
              stamp + " -- 10.0.0.5 GET /cgi-bin/x?user=a&Password=XXXXX");
  }
}

TEST(HTTPMethodName, NamesOfTheCodes) {
  const char* names[] = {"GET", "POST", "PUT", "DELETE", "HEAD", "CONNECT", "TRACE", "OPTIONS"};
  for (int code = 0; code < 8; ++code)
    EXPECT_EQ(HTTPMethodName(static_cast<HTTPMethod>(code)).View(), names[code]);
  EXPECT_EQ(HTTPMethodName(static_cast<HTTPMethod>(9)).View(), "TRACE");
}

TEST(RequestLog, SecretValuesMasked) {
  const struct {
    const char* url;
    const char* logged;
  } cases[] = {
      {"/x", "/x"},
      {"/x?a=b%20c", "/x?a=b+c"},
      {"/x?OldPassword=1&PasswordHint=2&password=3", "/x?OldPassword=XXXXX&PasswordHint=XXXXX&password=XXXXX"},
      {"/x?domainPass=1;domainpass=2&SavedReportCode=3", "/x?domainPass=XXXXX&domainpass=XXXXX&SavedReportCode=XXXXX"},
      {"/x?emailServerClientID=1&emailServerClientSecret=2&EMAILSERVERTENANTID=3&user=me",
       "/x?emailServerClientID=XXXXX&emailServerClientSecret=XXXXX&EMAILSERVERTENANTID=XXXXX&user=me"},
      {"/x?a+b=c+d&e=%26%3D#frag", "/x?a+b=c+d&e=%26%3d#frag"},
      {"/x?flag&&Password", "/x?flag=&Password=XXXXX"},
      // An authority whose port is no port: nothing of the query can be told apart.
      {"//h:99999/x?password=s&a=1#f", "//h:99999/x?XXXXX"},
      {"//h:port/x?a=1", "//h:port/x?XXXXX"},
  };
  for (const auto& c : cases) EXPECT_EQ(RedactURL(c.url), c.logged) << c.url;
  EXPECT_FALSE(IsSecretField("user"));
  EXPECT_FALSE(IsSecretField("domain"));
  EXPECT_EQ(DecodeFormComponent("a+b%2Bc"), "a b+c");
}

TEST(RequestLog, LineAppendedToTheFileOfTheDay) {
  TempFolder folder;
  HTTPServerConfig config;
  config.requestLogFolder = FileLocation(folder.Path());
  LogRequest(config, HTTPMethod::Post, "/up?Password=x", IPAddress::V4(10, 1, 2, 3));
  LogRequest(config, HTTPMethod::Get, "/down", IPAddress::V4(10, 1, 2, 3));
  const std::string name = Python("import datetime; print(datetime.date.today().strftime(\"%Y%m%d\") + \".log\")");
  const std::string text = CryptoTest::ReadAll(folder.File(name));
  const std::size_t split = text.find('\n');
  ASSERT_NE(split, std::string::npos);
  EXPECT_TRUE(text.substr(0, split).ends_with(" -- 10.1.2.3 POST /up?Password=XXXXX")) << text;
  EXPECT_TRUE(text.ends_with(" -- 10.1.2.3 GET /down\n")) << text;
  struct stat status{};
  ::stat(folder.File(name).c_str(), &status);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask);

  HTTPServerConfig missing;
  missing.requestLogFolder = FileLocation(folder.File("absent"));
  LogRequest(missing, HTTPMethod::Get, "/a", IPAddress::V4(10, 1, 2, 3));
  EXPECT_FALSE(FileLocation(folder.File("absent")).Exists());
  HTTPServerConfig none;
  LogRequest(none, HTTPMethod::Get, "/a", IPAddress::V4(10, 1, 2, 3));
}

TEST(RequestLog, ARemovedDayFileOrFolderIsNoticedWithinASecond) {
  TempFolder folder;
  const std::string logs = folder.File("logs");
  ::mkdir(logs.c_str(), 0755);
  HTTPServerConfig config;
  config.requestLogFolder = FileLocation(logs);
  const std::string name = Python("import datetime; print(datetime.date.today().strftime(\"%Y%m%d\") + \".log\")");
  const std::string day = logs + "/" + name;
  LogRequest(config, HTTPMethod::Get, "/one", IPAddress::V4(10, 1, 2, 3));
  ASSERT_TRUE(CryptoTest::ReadAll(day).ends_with(" GET /one\n"));
  // The file removed between two requests: a line a second later starts a new one.
  ::unlink(day.c_str());
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  LogRequest(config, HTTPMethod::Get, "/two", IPAddress::V4(10, 1, 2, 3));
  const std::string text = CryptoTest::ReadAll(day);
  EXPECT_TRUE(text.ends_with(" GET /two\n")) << text;
  EXPECT_EQ(text.find("/one"), std::string::npos) << text;
  // The folder removed with it: nothing is made again.
  ::unlink(day.c_str());
  ::rmdir(logs.c_str());
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  LogRequest(config, HTTPMethod::Get, "/three", IPAddress::V4(10, 1, 2, 3));
  EXPECT_FALSE(FileLocation(logs).Exists());
}

TEST(RequestLog, RetentionDeletesOldAndFutureDays) {
  TempFolder folder;
  const auto dayName = [](int offset) {
    return Python("import datetime; print((datetime.date.today() + datetime.timedelta(days=" +
                  std::to_string(offset) + ")).strftime(\"%Y%m%d\") + \".log\")");
  };
  const std::string old = dayName(-11), kept = dayName(-10), tomorrow = dayName(1), today = dayName(0);
  // The odd names come first in a listing and must not stop the pass.
  const std::string others[] = {"0000abcd.log", "20001301.log", "20000230.log", "notes.txt", "2000010.log"};
  for (const std::string& name : {old, kept, tomorrow, today}) CryptoTest::WriteAll(folder.File(name), "x");
  for (const std::string& name : others) CryptoTest::WriteAll(folder.File(name), "x");
  const std::string upper = dayName(-30).substr(0, 8) + ".LOG";
  CryptoTest::WriteAll(folder.File(upper), "x");
  ::mkdir(folder.File(dayName(-40)).c_str(), 0755);

  HTTPServerConfig config;
  config.requestLogDays = 10;
  ForgetRequestLogCleanUp();
  CleanUpRequestLogs(config, FileLocation(folder.Path()));
  const auto exists = [&](const std::string& name) { return FileLocation(folder.File(name)).Exists(); };
  EXPECT_FALSE(exists(old));
  EXPECT_FALSE(exists(tomorrow));
  EXPECT_FALSE(exists(upper));
  EXPECT_TRUE(exists(kept));
  EXPECT_TRUE(exists(today));
  EXPECT_TRUE(exists(dayName(-40)));
  for (const std::string& name : others) EXPECT_TRUE(exists(name)) << name;

  // Once a day only.
  CryptoTest::WriteAll(folder.File(old), "x");
  CleanUpRequestLogs(config, FileLocation(folder.Path()));
  EXPECT_TRUE(exists(old));

  // Retention 0 keeps everything.
  config.requestLogDays = 0;
  ForgetRequestLogCleanUp();
  CleanUpRequestLogs(config, FileLocation(folder.Path()));
  EXPECT_TRUE(exists(old));
}

}  // namespace
