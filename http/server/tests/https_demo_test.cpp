// The demo server as a user meets it: the program started on a folder, asked by curl, openssl
// s_client and raw Python clients over TLS and plain HTTP on its one port.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "http/server/tests/server_test_support.h"

namespace {

using ServerTest::TempFolder;

std::string Shell(const std::string& command, int* status = nullptr) { return TestPeer::Run(command, status); }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The demo on a document root with a 1000-byte file, a text, links out of the root and into
// it; stopped with SIGTERM at the end.
class HTTPSDemo : public ::testing::Test {
 protected:
  HTTPSDemo() {
    ServerTest::PrepareProcess();
    ::chmod(folder.Path().c_str(), 0755);
    ServerTest::MakeKeyPair(folder, "server", "localhost");
    docs = folder.File("docs");
    ::mkdir(docs.c_str(), 0755);
    ::mkdir((docs + "/sub").c_str(), 0755);
    ::mkdir(folder.File("outside").c_str(), 0755);
    Shell("head -c 1000 /dev/urandom > '" + docs + "/file.bin'");
    CryptoTest::WriteAll(docs + "/a.txt", "alpha\n");
    CryptoTest::WriteAll(docs + "/sub/inner.txt", "inner\n");
    CryptoTest::WriteAll(folder.File("outside") + "/secret.txt", "secret\n");
    ::symlink(folder.File("outside").c_str(), (docs + "/dirlink").c_str());
    ::symlink((docs + "/sub").c_str(), (docs + "/sublink").c_str());
    ::symlink((docs + "/a.txt").c_str(), (docs + "/link.txt").c_str());
    Start();
  }
  ~HTTPSDemo() override { Stop(); }

  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 500; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  void Start(const std::vector<std::string>& extra = {}) {
    const std::string log = folder.File("demo.err");
    const std::string cert = folder.File("server.crt"), key = folder.File("server.key");
    std::vector<std::string> words = {HTTPS_DEMO_PROGRAM, "--root", docs, "--port", "0", "--cert", cert,
                                      "--key", key, "--quiet"};
    words.insert(words.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    ::unlink(log.c_str());
    pid_ = ::fork();
    if (pid_ == 0) {
      if (!std::freopen(log.c_str(), "w", stderr)) ::_exit(126);
      ::execv(HTTPS_DEMO_PROGRAM, argv.data());
      ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string text = ReadFile(log);
      const std::size_t at = text.find("on https://127.0.0.1:");
      if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
        port = std::atoi(text.c_str() + at + 21);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "the demo did not start: " << ReadFile(log);
  }

  std::string Url(const char* scheme, const std::string& path) const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + path;
  }
  // "status bytes" of a curl fetch, with its extra options; 000 when no answer came.
  std::string Curl(const std::string& options, const char* scheme, const std::string& path) const {
    return Shell("curl -sk --max-time 20 -o '" + folder.File("body") + "' -w '%{http_code} %{size_download}' " +
                 options + " " + Url(scheme, path));
  }
  // The resident memory of the demo, in KiB.
  long ResidentKiB() const {
    const std::string status = ReadFile("/proc/" + std::to_string(pid_) + "/status");
    const std::size_t at = status.find("VmRSS:");
    return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 6);
  }
  // The processor time the demo has used, in clock ticks.
  long ProcessorTicks() const {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid_) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14) user = std::atol(field.c_str());
      if (i == 15) system = std::atol(field.c_str());
    }
    return user + system;
  }

  TempFolder folder;
  std::string docs;
  int port = 0;

 private:
  pid_t pid_ = -1;
};

// `count` requests written at once (over TLS in a few large records, or a record each when
// `recordEach`); prints the number of answers that came before the server went quiet for 5 s.
std::string PipelinedAnswers(int port, bool tls, int count, int headerBytes, bool recordEach = false) {
  const std::string script =
      "import socket,ssl,sys\n"
      "s=socket.create_connection((\"127.0.0.1\"," + std::to_string(port) + "))\n"
      "if " + (tls ? "True" : "False") + ":\n"
      "  c=ssl.create_default_context(); c.check_hostname=False; c.verify_mode=ssl.CERT_NONE; s=c.wrap_socket(s)\n"
      "one=b\"GET /a.txt HTTP/1.1\\r\\nHost: x\\r\\nX-Pad: \"+b\"p\"*" + std::to_string(headerBytes) + "+b\"\\r\\n\\r\\n\"\n"
      "if " + (recordEach ? "True" : "False") + ":\n"
      "  for i in range(" + std::to_string(count) + "): s.sendall(one)\n"
      "else: s.sendall(one*" + std::to_string(count) + ")\n"
      "s.settimeout(5); got=b\"\"\n"
      "try:\n"
      "  while got.count(b\"alpha\\n\")<" + std::to_string(count) + ":\n"
      "    d=s.recv(65536)\n"
      "    if not d: break\n"
      "    got+=d\n"
      "except Exception: pass\n"
      "print(got.count(b\"HTTP/1.1 200 OK\\r\\n\"), got.count(b\"alpha\\n\"))\n";
  return TestPeer::TrimTrailingNewlines(TestPeer::RunWithStdin("/usr/bin/python3 -", script));
}

TEST_F(HTTPSDemo, PipelinedRequestsAreAllAnswered) {
  struct Case {
    bool tls;
    int count;
    int headerBytes;
    bool recordEach;
  };
  const Case cases[] = {
      {true, 1, 0, false},  {true, 40, 0, false},  {true, 300, 0, false},  {true, 20, 1500, false},
      {true, 40, 0, true},  {true, 300, 0, true},  {true, 20, 1500, true},
      {false, 1, 0, false}, {false, 40, 0, false}, {false, 300, 0, false}, {false, 20, 1500, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tls ? "TLS " : "plain ") + std::to_string(c.count) + " x " +
                 std::to_string(c.headerBytes) + (c.recordEach ? ", a record each" : ""));
    const std::string both = std::to_string(c.count) + " " + std::to_string(c.count);
    EXPECT_EQ(PipelinedAnswers(port, c.tls, c.count, c.headerBytes, c.recordEach), both);
  }
}

// Pump threads of their own, each with a listener on the one port: every new connection, over
// TLS or plain HTTP, is answered.
TEST_F(HTTPSDemo, SeveralPumpThreadsShareThePort) {
  Stop();
  Start({"--threads", "4"});
  ASSERT_NE(ReadFile(folder.File("demo.err")).find("with 4 pump threads"), std::string::npos)
      << ReadFile(folder.File("demo.err"));
  for (const char* scheme : {"https", "http"}) {
    std::string fetches;
    for (int i = 0; i < 40; ++i) fetches += " -o /dev/null " + Url(scheme, "/a.txt");
    const std::string codes = Shell("curl -sk --max-time 20 -w '%{http_code}\\n' --no-keepalive" + fetches);
    EXPECT_EQ(codes, [] {
      std::string all;
      for (int i = 0; i < 40; ++i) all += "200\n";
      return all;
    }()) << scheme;
  }
}

// A client that sends half a TLS record and waits: the server neither spins on the bytes it
// read ahead nor loses them; the rest of the record brings the answer.
TEST_F(HTTPSDemo, HalfARecordWaitsWithoutSpinning) {
  const std::string script =
      "import os,socket,ssl,sys,time\n"
      "s=socket.create_connection((\"127.0.0.1\"," + std::to_string(port) + "))\n"
      "c=ssl.create_default_context(); c.check_hostname=False; c.verify_mode=ssl.CERT_NONE\n"
      "i=ssl.MemoryBIO(); o=ssl.MemoryBIO(); t=c.wrap_bio(i,o)\n"
      "while True:\n"
      "  try:\n"
      "    t.do_handshake(); break\n"
      "  except ssl.SSLWantReadError:\n"
      "    s.sendall(o.read()); d=s.recv(65536)\n"
      "    if not d: sys.exit(1)\n"
      "    i.write(d)\n"
      "s.sendall(o.read())\n"
      "t.write(b\"GET /a.txt HTTP/1.1\\r\\nHost: x\\r\\n\\r\\n\"); r=o.read()\n"
      "s.sendall(r[:len(r)//2]); print(\"half\", flush=True)\n"
      "while not os.path.exists(sys.argv[1]): time.sleep(0.05)\n"
      "s.sendall(r[len(r)//2:]); s.settimeout(10); got=b\"\"\n"
      "try:\n"
      "  while b\"alpha\" not in got:\n"
      "    d=s.recv(65536)\n"
      "    if not d: break\n"
      "    i.write(d)\n"
      "    try: got+=t.read(65536)\n"
      "    except ssl.SSLWantReadError: pass\n"
      "except Exception: pass\n"
      "print(\"answered\" if b\"alpha\" in got else \"none\")\n";
  const std::string file = folder.File("half.py");
  CryptoTest::WriteAll(file, script);
  // The client sends the rest once the file `go` exists.
  const std::string control = folder.File("go");
  const std::string out = folder.File("half.out");
  Shell("/usr/bin/python3 '" + file + "' '" + control + "' > '" + out + "' 2>&1 < /dev/null &");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ReadFile(out).find("half") == std::string::npos && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_NE(ReadFile(out).find("half"), std::string::npos) << ReadFile(out);
  // Let the server read what came, then count what it spends while the client waits.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const long before = ProcessorTicks();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const long spent = ProcessorTicks() - before;
  EXPECT_LT(spent, ::sysconf(_SC_CLK_TCK) / 2) << "ticks in 2 s";
  CryptoTest::WriteAll(control, "go");
  while (ReadFile(out).find("answered") == std::string::npos && ReadFile(out).find("none") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline + std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_NE(ReadFile(out).find("answered"), std::string::npos) << ReadFile(out);
}

// A head past 64 KiB is answered 431 as soon as the limit is reached, and the server holds no
// more of it than that.
TEST_F(HTTPSDemo, AnOversizedHeadIsRefused) {
  const long before = ResidentKiB();
  struct Case {
    const char* scheme;
    int headerCount;  // of 1000-byte header lines
    const char* status;
  };
  const Case cases[] = {
      {"https", 60, "200"},
      {"http", 60, "200"},
      {"https", 70, "431"},
      {"http", 70, "431"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.scheme) + " " + std::to_string(c.headerCount));
    std::string headers;
    for (int i = 0; i < c.headerCount; ++i)
      headers += "header = \"X-Pad-" + std::to_string(i) + ": " + std::string(980, 'v') + "\"\n";
    CryptoTest::WriteAll(folder.File("headers"), headers);
    const std::string outcome = Curl("-K '" + folder.File("headers") + "'", c.scheme, "/a.txt");
    EXPECT_EQ(outcome.substr(0, 3), c.status) << outcome;
  }
  // 64 MiB of headers streamed at the server: refused once the limit is reached.
  const std::string flood = TestPeer::RunWithStdin(
      "/usr/bin/python3 -", "import socket,ssl\n"
      "s=socket.create_connection((\"127.0.0.1\"," + std::to_string(port) + "))\n"
      "c=ssl.create_default_context(); c.check_hostname=False; c.verify_mode=ssl.CERT_NONE; s=c.wrap_socket(s)\n"
      "s.settimeout(10); got=b\"\"\n"
      "try:\n"
      "  s.sendall(b\"GET /a.txt HTTP/1.1\\r\\n\")\n"
      "  for i in range(65536): s.sendall(b\"X-Flood: \"+b\"f\"*1013+b\"\\r\\n\")\n"
      "except Exception: pass\n"
      "try:\n"
      "  while True:\n"
      "    d=s.recv(65536)\n"
      "    if not d: break\n"
      "    got+=d\n"
      "except Exception: pass\n"
      "print(got[:60])\n");
  EXPECT_NE(flood.find("HTTP/1.1 431 Request Header Fields Too Large"), std::string::npos) << flood;
  EXPECT_LT(ResidentKiB() - before, 16 * 1024);
  EXPECT_EQ(Curl("", "https", "/a.txt"), "200 6");
}

TEST_F(HTTPSDemo, SymbolicLinksAreNotFollowedInAnyComponent) {
  struct Case {
    const char* path;
    const char* outcome;
  };
  const Case cases[] = {
      {"/sub/inner.txt", "200 6"},  {"/dirlink/secret.txt", "404"}, {"/sublink/inner.txt", "404"},
      {"/link.txt", "404"},         {"/dirlink", "404"},            {"/dirlink/../a.txt", "400"},
  };
  for (const char* scheme : {"https", "http"})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(scheme) + " " + c.path);
      const std::string outcome = Curl("--path-as-is", scheme, c.path);
      EXPECT_EQ(std::string(c.outcome).size() == 3 ? outcome.substr(0, 3) : outcome, c.outcome);
      EXPECT_EQ(ReadFile(folder.File("body")).find("secret"), std::string::npos);
    }
}

// Every range gets an answer: the bytes asked for, the whole file, or 416 with the size.
TEST_F(HTTPSDemo, EveryRangeIsAnswered) {
  struct Case {
    const char* range;
    const char* outcome;       // status and bytes
    const char* contentRange;  // "" when none
    std::size_t first;         // of the bytes sent
  };
  const Case cases[] = {
      {"bytes=5-5", "206 1", "bytes 5-5/1000", 5},
      {"bytes=0-0", "206 1", "bytes 0-0/1000", 0},
      {"bytes=-500", "206 500", "bytes 500-999/1000", 500},
      {"bytes=999-", "206 1", "bytes 999-999/1000", 999},
      {"bytes=100-199", "206 100", "bytes 100-199/1000", 100},
      {"bytes=0-", "200 1000", "", 0},
      {"bytes=-2000", "200 1000", "", 0},
      {"bytes=1000-", "416", "bytes */1000", 0},
      {"bytes=2000-", "416", "bytes */1000", 0},
      {"bytes=0-1,5-6", "416", "bytes */1000", 0},
      {"bytes=9-3", "416", "bytes */1000", 0},
      {"bytes=x-", "416", "bytes */1000", 0},
  };
  const std::string file = ReadFile(docs + "/file.bin");
  for (const char* scheme : {"https", "http"})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(scheme) + " " + c.range);
      const std::string outcome = Curl("-D '" + folder.File("head") + "' -H 'Range: " + std::string(c.range) + "'",
                                       scheme, "/file.bin");
      const std::string expected = c.outcome;
      const std::string head = ReadFile(folder.File("head"));
      if (expected.size() == 3) {
        EXPECT_EQ(outcome.substr(0, 3), expected);
      } else {
        EXPECT_EQ(outcome, expected);
        const std::size_t length = static_cast<std::size_t>(std::atoi(expected.c_str() + 4));
        EXPECT_EQ(ReadFile(folder.File("body")), file.substr(c.first, length));
      }
      if (*c.contentRange) {
        EXPECT_NE(head.find(std::string("Content-Range: ") + c.contentRange + "\r\n"), std::string::npos) << head;
      } else {
        EXPECT_EQ(head.find("Content-Range"), std::string::npos) << head;
      }
    }
  // The same answers to a client that speaks TLS itself, the connection kept for a second request.
  const std::string sclient = Shell(
      "printf 'GET /file.bin HTTP/1.1\\r\\nHost: x\\r\\nRange: bytes=2000-\\r\\n\\r\\n"
      "GET /file.bin HTTP/1.1\\r\\nHost: x\\r\\nRange: bytes=0-0\\r\\nConnection: close\\r\\n\\r\\n' | "
      "timeout 15 openssl s_client -connect 127.0.0.1:" + std::to_string(port) + " -quiet -ign_eof 2>/dev/null");
  EXPECT_TRUE(sclient.starts_with("HTTP/1.1 416 Range Not Satisfiable\r\n")) << sclient;
  EXPECT_NE(sclient.find("HTTP/1.1 206 Partial Content\r\n"), std::string::npos) << sclient;
  EXPECT_NE(sclient.find("Content-Range: bytes 0-0/1000\r\n"), std::string::npos) << sclient;
}

// The demo offers the agent's cipher list: no static-RSA key exchange, no SHA-1 suites.
TEST_F(HTTPSDemo, OffersTheServersDefaultCiphers) {
  struct Case {
    const char* options;
    bool accepted;
  };
  const Case cases[] = {
      {"-tls1_2 -cipher AES128-SHA", false},
      {"-tls1_2 -cipher AES256-GCM-SHA384", false},
      {"-tls1_2 -cipher AES128-SHA256", false},
      {"-tls1_2 -cipher ECDHE-RSA-AES128-SHA", false},
      {"-tls1_2 -cipher ECDHE-RSA-AES256-SHA", false},
      {"-tls1_2 -cipher ECDHE-RSA-AES128-GCM-SHA256", true},
      {"-tls1_2 -cipher ECDHE-RSA-CHACHA20-POLY1305", true},
      {"-tls1_3", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const std::string answer =
        Shell("printf 'GET /a.txt HTTP/1.1\\r\\nHost: x\\r\\nConnection: close\\r\\n\\r\\n' | timeout 15 openssl "
              "s_client -connect 127.0.0.1:" + std::to_string(port) + " -quiet " + c.options + " 2>/dev/null");
    EXPECT_EQ(answer.ends_with("\r\n\r\nalpha\n"), c.accepted) << answer;
  }
}

// A content-types file named to the demo adds the extensions of its lines to the types the
// files are sent with, never changes a built-in one, and has a line it cannot read reported
// and skipped; a missing file is made from the built-in table; a file that cannot be read
// leaves the built-in types, and says so among the debug lines.
TEST_F(HTTPSDemo, AContentTypesFileAddsTypesAndIsMadeWhenMissing) {
  for (const char* name : {"page.foo", "page.html", "page.bar"}) CryptoTest::WriteAll(docs + "/" + name, "page\n");
  const std::string octets = "application/octet-stream";
  const struct {
    const char* name;
    std::function<void(const std::string&)> prepare;
    const char* foo;  // the types of page.foo, page.html, page.bar and a.txt
    const char* html;
    const char* bar;
    const char* debugLine;  // "" for none
  } cases[] = {
      {"present",
       [](const std::string& path) {
         CryptoTest::WriteAll(path, ".foo , application/x-foo\n.html , text/plain\n.bar,a/b,c\n.zip,a/b\n");
       },
       "application/x-foo", "text/html", "application/octet-stream",
       "debug: Error occurred while reading ContentTypeHeaders.txt\n"},
      {"missing", [](const std::string&) {}, "application/octet-stream", "text/html", "application/octet-stream", ""},
      {"a folder", [](const std::string& path) { ::mkdir(path.c_str(), 0755); }, "application/octet-stream",
       "text/html", "application/octet-stream", "debug: Creation of ContentTypeHeaders.txt failed: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string types = folder.File(std::string(c.name) + "/ContentTypeHeaders.txt");
    std::filesystem::create_directories(folder.File(c.name));
    c.prepare(types);
    Stop();
    Start({"--content-types", types, "--debug"});
    const auto typeOf = [&](const std::string& path) {
      return Shell("curl -sk --max-time 20 -D - -o /dev/null " + Url("https", path) +
                   " | tr -d '\\r' | sed -n 's/^Content-Type: //p'");
    };
    EXPECT_EQ(typeOf("/page.foo"), std::string(c.foo) + "\n");
    EXPECT_EQ(typeOf("/page.html"), std::string(c.html) + "\n");
    EXPECT_EQ(typeOf("/page.bar"), std::string(c.bar) + "\n");
    EXPECT_EQ(typeOf("/a.txt"), "text/plain\n");
    const std::string shown = ReadFile(folder.File("demo.err"));
    if (*c.debugLine) {
      EXPECT_NE(shown.find(c.debugLine), std::string::npos) << shown;
    } else {
      EXPECT_EQ(shown.find("ContentTypeHeaders.txt"), std::string::npos) << shown;
    }
    if (std::string(c.name) == "missing") {
      const std::string made = ReadFile(types);
      EXPECT_EQ(std::count(made.begin(), made.end(), '\n'), 447);
      EXPECT_TRUE(made.starts_with(".3dm , x-world/x-3dmf\n.3dmf , x-world/x-3dmf\n")) << made.substr(0, 80);
      EXPECT_TRUE(made.ends_with("\n.zip , multipart/x-zip\n.zoo , application/octet-stream\n.zsh , text/x-script.zsh\n"))
          << made.substr(made.size() - 120);
    }
  }
  // Without the option the demo has the built-in types and writes no file.
  Stop();
  Start();
  EXPECT_EQ(Curl("-D '" + folder.File("head") + "'", "https", "/page.foo"), "200 5");
  EXPECT_NE(ReadFile(folder.File("head")).find("Content-Type: " + octets + "\r\n"), std::string::npos);
}

// The demo as `make https-demo` runs it: on a folder of its own, then Ctrl-C. Its terminal shows
// the serving line and, only with --debug, the server's debug lines; what it made is gone after.
TEST(HTTPSDemoByHand, ShowsDebugLinesOnlyWhenAskedAndRemovesTheFoldersItMade) {
  ServerTest::PrepareProcess();
  TempFolder folder;
  for (const bool debug : {false, true}) {
    SCOPED_TRACE(debug ? "--debug" : "no options");
    const std::string log = folder.File(debug ? "debug.err" : "plain.err");
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (!std::freopen(log.c_str(), "w", stderr)) ::_exit(126);
      ::execl(HTTPS_DEMO_PROGRAM, HTTPS_DEMO_PROGRAM, "--port", "0", debug ? "--debug" : nullptr,
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    std::string shown;
    std::size_t at = std::string::npos;
    for (int i = 0; i < 1500 && (at == std::string::npos || shown.find('\n', at) == std::string::npos); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      shown = ReadFile(log);
      at = shown.find(" on https://127.0.0.1:");
    }
    ASSERT_NE(at, std::string::npos) << shown;
    const std::string root = shown.substr(shown.find("serving ") + 8, at - shown.find("serving ") - 8);
    const std::string port = std::to_string(std::atoi(shown.c_str() + at + 22));
    ASSERT_TRUE(std::filesystem::is_directory(root)) << shown;
    ASSERT_TRUE(std::filesystem::is_directory(root + ".log")) << shown;
    // Ordinary requests, several on a kept-alive connection, each connection closed by its client.
    for (const char* scheme : {"https", "http"}) {
      std::string fetches;
      for (const char* file : {"/hello.txt", "/1k.bin", "/hello.txt", "/1m.bin"})
        fetches += std::string(" -o /dev/null ") + scheme + "://127.0.0.1:" + port + file;
      EXPECT_EQ(Shell("curl -sk --max-time 20 -w '%{http_code} '" + fetches), "200 200 200 200 ") << scheme;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::kill(pid, SIGINT);
    int status = -1;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    shown = ReadFile(log);
    // No line at the error level ("Socket shutdown error" of a peer that closed first is a
    // debug line).
    EXPECT_FALSE(shown.rfind("error:", 0) == 0 || shown.find("\nerror:") != std::string::npos) << shown;
    EXPECT_EQ(shown.find("debug:") != std::string::npos, debug) << shown;
    EXPECT_EQ(shown.find("uses the following TLS ciphers") != std::string::npos, debug) << shown;
    if (!debug) {
      EXPECT_EQ(shown, shown.substr(0, shown.find('\n') + 1)) << "the serving line alone";
    }
    EXPECT_FALSE(std::filesystem::exists(root)) << root;
    EXPECT_FALSE(std::filesystem::exists(root + ".log")) << root;
  }
}

}  // namespace
