// Query reports posted to a scriptable relay on 127.0.0.1, read back with openssl and python's
// zlib, and compared with the clear-text carbon copy.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>

#include "crypto/tests/crypto_test_support.h"
#include "crypto/tests/signing_fixture.h"
#include "query/fast/query_report_manager.h"
#include "query/tests/test_storage.h"
#include "testsupport/http_peers.h"
#include "testsupport/immutable_file.h"
#include "testsupport/peer.h"
#include "testsupport/permission_override.h"

using namespace CryptoTest;

namespace {

// The status header decides, not the HTTP code: ReportsThatAreNotSent has a 200 without the header
// and one with status 0, and both count as failures.
const char* const kAccepted = "HTTP/1.1 200 OK\r\nx-vantor-zozureva-status: 1\r\nContent-Length: 0\r\n\r\n";

// A relay that answers every post with `raw`; its log keeps the bodies.
struct Relay {
  explicit Relay(const TempFolder& folder, const std::string& raw, const char* then = "keep")
      : log(folder.File("relay.log")) {
    WriteAll(folder.File("relay.json"),
             std::string("{\"default\": {\"raw\": \"") + Escaped(raw) + "\", \"then\": \"" + then + "\"}}");
    peer = std::make_unique<TestPeer::HttpPeerProcess>(std::vector<std::string>{
        "origin", "--script", folder.File("relay.json"), "--log", log, "--host", "127.0.0.1"});
  }
  // Turns CR and LF into JSON escapes, so "OK" followed by CR LF grows from four characters to
  // six. Quotes and backslashes pass through as they are, so raw must contain neither.
  static std::string Escaped(const std::string& raw) {
    std::string out;
    for (char c : raw) out += c == '\r' ? "\\r" : c == '\n' ? "\\n" : std::string(1, c);
    return out;
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(peer->Port()) + "/cgi-bin/PostResults.exe"; }
  // The body of the n-th request, written to `file`.
  void Body(int n, const std::string& file) const {
    // The log holds one JSON object per line, and n counts from 0. Encoding as latin-1 turns each
    // character up to 255 back into one byte, so an encrypted body comes out byte for byte.
    TestPeer::Run("python3 -c 'import json,sys; r=[json.loads(l) for l in open(sys.argv[1])]; "
                  "open(sys.argv[2],\"wb\").write(r[int(sys.argv[3])][\"body\"].encode(\"latin-1\"))' '" +
                  log + "' '" + file + "' " + std::to_string(n));
  }
  std::string Head(int n) const {
    return TestPeer::Run("python3 -c 'import json,sys; r=[json.loads(l) for l in open(sys.argv[1])]; "
                         "print(r[int(sys.argv[2])][\"head\"], end=\"\")' '" + log + "' " + std::to_string(n));
  }
  std::string log;
  std::unique_ptr<TestPeer::HttpPeerProcess> peer;
};

struct Lines {
  std::vector<std::string> normal, debug;
  bool Has(const std::string& line) const {
    return std::find(normal.begin(), normal.end(), line) != normal.end() ||
           std::find(debug.begin(), debug.end(), line) != debug.end();
  }
};

QueryReportSettings Settings(const TempFolder& folder, Lines& lines, const std::string& url) {
  QueryReportSettings settings;
  // Both callbacks hold a reference to lines, so the caller's Lines must outlive the settings and
  // every Report made with them.
  settings.log = [&lines](const std::string& line) { lines.normal.push_back(line); };
  settings.debugLog = [&lines](const std::string& line) { lines.debug.push_back(line); };
  settings.computerId = 12345;
  settings.reportPostUrl = url;
  // The agent's storage folder, where the report and the relay's answer are kept.
  settings.storageFolder = FileLocation(TestStorage().Path());
  settings.carbonCopyFolder = FileLocation(folder.File("cc/copies"));
  settings.encryption = ReportEncryption::Neither;
  settings.signingDigests = {"sha256"};
  return settings;
}

FastQuery ThreeQuestions(std::uint32_t id) {
  FastQuery query;
  query.id = id;
  // Question 1 has no answer, question 2 has one, and question 3 has an answer followed by an
  // entry flagged true, which the report writes as "3me: E" where the plain one becomes "3m: a".
  query.answers = {{}, {{false, "x"}}, {{false, "a"}, {true, "E"}}};
  return query;
}

unsigned Mode(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

TEST(QueryReportManager, PlainReportIsPostedAndCopied) {
  const TempFolder folder;
  Relay relay(folder, kAccepted);
  Lines lines;
  QueryReportSettings settings = Settings(folder, lines, relay.Url());
  ASSERT_TRUE(QueryReportManager::Instance().Report(ThreeQuestions(255), settings));
  EXPECT_TRUE(lines.Has("Vantor Query Report of query with id 255 posted successfully"));
  relay.Body(0, folder.File("posted"));
  // The copy is named after the id in eight hexadecimal digits: 255 is 0xff, hence 000000ff.
  const std::string copy = ReadAll(folder.File("cc/copies/000000ff_fe.txt"));
  EXPECT_EQ(ReadAll(folder.File("posted")), copy);
  // Question 1, with no answers, still gets its type line and an empty value. Question 3, with two
  // entries, is written in the 3m form and opens with an empty 3m line.
  EXPECT_NE(copy.find("\r\n\r\n===\r\nSiteName: Query\r\nSiteVersion: 1\r\nSiteType: Questions\r\n"
                      "TarnelContext: 255\r\n\r\n"
                      "1i: string\r\n1: \r\n2i: string\r\n2: x\r\n3m: \r\n3i: string\r\n3m: a\r\n3me: E\r\n===\r\n"),
            std::string::npos)
      << copy;
  EXPECT_EQ(copy.rfind("ResultsMessageVersion: 1.4\r\nComputerID: 12345\r\n", 0), 0u);
  EXPECT_EQ(Mode(folder.File("cc/copies")), 0700u);
  EXPECT_EQ(Mode(folder.File("cc/copies/000000ff_fe.txt")), 0600u);
  EXPECT_FALSE(std::ifstream(TestStorage().Path() + "/__fasteval_report").good());
  const std::string head = relay.Head(0);
  EXPECT_NE(head.find("POST /cgi-bin/PostResults.exe"), std::string::npos);
  EXPECT_NE(head.find("application/x-vantor-zozureva-query"), std::string::npos);
}

// The relay's answer file stops taking writes after it is opened, before the answer comes: the
// relay gave its status, so the report is posted once and counts as posted.
TEST(QueryReportManager, AnAnswerFileThatStopsTakingWritesDoesNotSendTheReportTwice) {
  const TempFolder folder;
  // Written by hand because Relay's script has no pause. The four body bytes matter: they give the
  // agent something to write into the answer file once it has stopped taking writes.
  WriteAll(folder.File("relay.json"),
           std::string("{\"default\": {\"raw\": \"") +
               Relay::Escaped("HTTP/1.1 200 OK\r\nx-vantor-zozureva-status: 1\r\nContent-Length: 4\r\n\r\ndone") +
               "\", \"pause\": 1}}");
  const std::string log = folder.File("relay.log");
  TestPeer::HttpPeerProcess peer({"origin", "--script", folder.File("relay.json"), "--log", log, "--host", "127.0.0.1"});
  const std::string answer = TestStorage().Path() + "/__fasteval_response";
  std::atomic<bool> done{false};
  std::unique_ptr<TestPeer::ImmutableFile> pinned;
  std::thread pinner([&] {
    while (!done && !std::ifstream(answer).good()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Report has already returned, so there is nothing left to pin; pinned stays empty and the
    // ASSERT_TRUE below fails the test.
    if (done) return;
    // Within the second the relay holds its answer.
    pinned = std::make_unique<TestPeer::ImmutableFile>(answer);
  });
  Lines lines;
  QueryReportSettings settings =
      Settings(folder, lines, "http://127.0.0.1:" + std::to_string(peer.Port()) + "/cgi-bin/PostResults.exe");
  const bool posted = QueryReportManager::Instance().Report(ThreeQuestions(256), settings);
  // Ends the polling if the answer file never appeared. pinned has no lock of its own, so it may
  // be read only after the join.
  done = true;
  pinner.join();
  ASSERT_TRUE(pinned && pinned->Made());
  EXPECT_TRUE(posted);
  EXPECT_EQ(TestPeer::Run("wc -l < '" + log + "'"), "1\n") << "the report reached the relay more than once";
  EXPECT_TRUE(lines.Has("Vantor Query Report of query with id 256 posted successfully"));
  // The pin has to be released first, since an immutable file can't be removed.
  pinned.reset();
  std::filesystem::remove(answer);
}

// The report file's mode changes once it is whole, before its post opens it: the agent may no
// longer open it by its name, and the report goes from a copy read through the descriptor it
// holds, once. Before, the query ended "not sent".
TEST(QueryReportManager, AReportFileTheAgentMayNoLongerOpenGoesFromItsCopy) {
  const TempFolder folder;
  Relay relay(folder, kAccepted);
  const std::string file = TestStorage().Path() + "/__fasteval_report";
  // The lambda gives its outcome as text, and the assertions are made on that text outside it.
  // Mode 0 stops only a process without permission override, as a privileged one opens the file
  // anyway.
  const std::string answer = TestPeer::AnswerWithoutPermissionOverride([&]() -> std::string {
    Lines lines;
    QueryReportSettings settings = Settings(folder, lines, relay.Url());
    bool changed = false;
    // Asked before each step of the report and before its post.
    settings.interrupted = [&] {
      // Once the mode is changed the file is not read again. The size test comes first because
      // size() - 5 is unsigned and would wrap on a shorter string, making compare throw.
      const std::string bytes = changed ? std::string() : ReadAll(file);
      if (bytes.size() > 5 && bytes.compare(bytes.size() - 5, 5, "===\r\n") == 0)
        changed = ::chmod(file.c_str(), 0) == 0;
      return false;
    };
    const bool posted = QueryReportManager::Instance().Report(ThreeQuestions(257), settings);
    if (!changed) return "the file was never whole";
    return posted && lines.Has("Vantor Query Report of query with id 257 posted successfully") ? "posted"
                                                                                              : "not posted";
  });
  ASSERT_EQ(answer, "posted");
  EXPECT_EQ(TestPeer::Run("wc -l < '" + relay.log + "'"), "1\n") << "posted once";
  relay.Body(0, folder.File("posted"));
  EXPECT_EQ(ReadAll(folder.File("posted")), ReadAll(folder.File("cc/copies/00000101_fe.txt")));
  // Removing a file needs rights on its folder, not on the file, so mode 0 is no obstacle to the
  // cleanup.
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(QueryReportManager, SignedAndEncryptedReportReadsBackAsTheCopy) {
  const Material m;
  // The lambda collects one word per stage, so when the final comparison fails the text shows
  // which stage went wrong.
  EXPECT_EQ(WithModule([&] {
              Relay relay(m.folder, kAccepted);
              OwnedX509 certificate = m.Certificate("s.pem");
              OwnedKey key = m.Key("s.key");
              Lines lines;
              QueryReportSettings settings = Settings(m.folder, lines, relay.Url());
              settings.encryption = ReportEncryption::Required;
              // One certificate serves as both masthead signer and report signer, so the same
              // s.pem and s.key that sign the report also decrypt it below.
              settings.mastheadSigner = certificate.get();
              settings.signerCertificate = certificate.get();
              settings.signerKey = key.get();
              if (!QueryReportManager::Instance().Report(ThreeQuestions(7), settings)) return std::string("not posted");
              relay.Body(0, m.folder.File("posted"));
              // Undoes the report from the outside in: tail drops the first 8 bytes, openssl
              // decrypts, python skips 12 more bytes and inflates the rest, and the last command
              // checks the signature and prints the signed content. The report was therefore
              // signed first, then compressed, then encrypted.
              const std::string plain = TestPeer::Run(
                  "cd '" + m.folder.Path() + "' && tail -c +9 posted | openssl cms -decrypt -inform DER -recip s.pem "
                  "-inkey s.key | python3 -c 'import sys,zlib; d=sys.stdin.buffer.read(); "
                  "sys.stdout.buffer.write(zlib.decompress(d[12:]))' > signed && openssl cms -verify -CAfile ca.pem "
                  "-purpose any -in signed 2>/dev/null");
              std::string verdict = plain == ReadAll(m.folder.File("cc/copies/00000007_fe.txt")) ? "same" : "differs";
              verdict += ReadAll(m.folder.File("cc/copies/00000007_fe.enc")) == ReadAll(m.folder.File("posted"))
                             ? " kept"
                             : " not kept";
              // A second report of the id leaves the first encrypted copy.
              if (!QueryReportManager::Instance().Report(ThreeQuestions(7), settings)) return verdict + " second failed";
              relay.Body(1, m.folder.File("second"));
              // Encryption uses fresh random values, so the same report gives different bytes each
              // time. Requiring the second post to differ proves that the kept copy is the first
              // one and not an identical rewrite.
              verdict += ReadAll(m.folder.File("cc/copies/00000007_fe.enc")) == ReadAll(m.folder.File("posted")) &&
                                 ReadAll(m.folder.File("second")) != ReadAll(m.folder.File("posted"))
                             ? " unchanged"
                             : " replaced";
              verdict += lines.Has("Encrypted Vantor Query Report of query with id 7 posted successfully") ? " logged" : "";
              return verdict;
            }),
            "same kept unchanged logged");
}

struct RefusalCase {
  // The label shown on failure. The loop also compares it with "no answers" to decide whether to
  // clear the query, so that text can't be changed in one place only.
  const char* what;
  std::string relayAnswer;
  std::function<void(QueryReportSettings&)> change;
  std::string line;
};

TEST(QueryReportManager, ReportsThatAreNotSent) {
  // Each relay answer is a 200, and wherever it is kAccepted a post would count as accepted, so
  // the refusal has to come from the settings or the query.
  const RefusalCase cases[] = {
      {"required encryption without certificate", kAccepted,
       [](QueryReportSettings& s) { s.encryption = ReportEncryption::Required; },
       "QueryReportManager Encryption: encryption required and no certificate; report not sent"},
      {"required encryption, server not compatible", kAccepted,
       [](QueryReportSettings& s) {
         // No certificate is set here either, so the expected line shows that an incompatible
         // server is reported even without one.
         s.encryption = ReportEncryption::Required;
         s.serverAcceptsEncryption = false;
       },
       "QueryReportManager: Not sending report; encryption required and server is not compatible."},
      {"empty digest list", kAccepted, [](QueryReportSettings& s) { s.signingDigests.clear(); },
       "QueryReportManager: Not sending report; No valid signing algorithm."},
      {"no status header", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", [](QueryReportSettings&) {},
       "QueryReportManager: Error building or posting report."},
      {"status 0", "HTTP/1.1 200 OK\r\nx-vantor-zozureva-status: 0\r\nContent-Length: 0\r\n\r\n",
       [](QueryReportSettings&) {}, "QueryReportManager - Post Report Failure."},
      {"no answers", kAccepted, [](QueryReportSettings&) {},
       "QueryReportManager: Not sending report because there is no answer."},
      {"a failure outside the system's own kinds", kAccepted,
       [](QueryReportSettings& s) { s.interrupted = []() -> bool { throw std::runtime_error("unforeseen"); }; },
       "QueryReportManager: Error building or posting report."},
  };
  for (const auto& c : cases) {
    const TempFolder folder;
    Relay relay(folder, c.relayAnswer);
    Lines lines;
    QueryReportSettings settings = Settings(folder, lines, relay.Url());
    c.change(settings);
    FastQuery query = ThreeQuestions(9);
    if (std::string(c.what) == "no answers") query.answers.clear();
    EXPECT_FALSE(QueryReportManager::Instance().Report(query, settings)) << c.what;
    EXPECT_TRUE(lines.Has(c.line)) << c.what;
    // Checked after each refusal, since the cases share the storage folder and each failure path
    // must leave no report there.
    EXPECT_FALSE(std::ifstream(TestStorage().Path() + "/__fasteval_report").good()) << c.what;
  }
}

TEST(QueryReportManager, AStopDuringTheUploadEndsIt) {
  const TempFolder folder;
  // The relay is scripted with no reply, so the post can't finish by itself with a status before
  // the stop arrives.
  Relay relay(folder, "", "hang");
  Lines lines;
  QueryReportSettings settings = Settings(folder, lines, relay.Url());
  std::atomic<bool> stop{false};
  std::atomic<bool> posting{false};
  settings.interrupted = [&] {
    // Signals that Report has started asking. The first question may come before the post, which
    // is why the stopper waits another 300 milliseconds before it sets stop.
    posting = true;
    return stop.load();
  };
  std::thread stopper([&] {
    while (!posting) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop = true;
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(QueryReportManager::Instance().Report(ThreeQuestions(3), settings));
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  EXPECT_TRUE(lines.Has("QueryReportManager: Report failure after post (shutdown in progress).")) ;
  bool posted = false;
  // The line goes on with the URL, whose port is known only once the relay runs, so just its
  // beginning is compared, and only in the normal log.
  for (const std::string& line : lines.normal) posted |= line.rfind("QueryReportManager: Error posting report to: '", 0) == 0;
  EXPECT_TRUE(posted);
}

}  // namespace
