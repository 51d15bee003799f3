#include "actions/downloads/itemized_download_request.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "agent/core/relay_selection_triggers.h"
#include "agent/core/tests/core_test_support.h"
#include "data/numerals/numeral_errors.h"
#include "platform/exceptions/numeral_failures.h"
#include "testsupport/fake_relay.h"
#include "testsupport/peer.h"
#include "xml/mime/digest_names.h"

namespace {

TestPeer::FakeRelay& Relay() {
  static std::unique_ptr<TestPeer::FakeRelay> relay = [] {
    const std::string folder = CoreTests::Root() + "/itemized_relay";
    std::filesystem::create_directories(folder);
    return std::make_unique<TestPeer::FakeRelay>(folder);
  }();
  return *relay;
}

std::string RequestUrl() { return "http://127.0.0.1:" + std::to_string(Relay().HttpPort()) + "/DownloadRequest"; }

// The relay's answer to every POST /DownloadRequest: status and body, or a closed connection.
void Answer(int status, const std::string& body, bool close = false) {
  std::string escaped;
  for (char c : body) escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
  Relay().SetScript("{\"routes\": [{\"path\": \"/DownloadRequest\", \"status\": " + std::to_string(status) +
                    ", \"body\": \"" + escaped + "\"" + (close ? ", \"close\": true" : "") + "}]}");
}

std::string Quote(const std::string& text) { return "'" + text + "'"; }

const std::string kSha1A = "0a0b0c0d0e0f101112131415161718191a1b1c1d";
const std::string kSha1B = "a1b2c3d4e5f60718293a4b5c6d7e8f9011223344";
const std::string kSha256 = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

ItemizedDownloadRecord Numbered(std::uint32_t ordinal, const std::string& url, const std::string& sha1 = "") {
  ItemizedDownloadRecord record;
  record.url = url;
  record.numbered = true;
  record.ordinal = ordinal;
  record.size = 1024 + ordinal;
  if (!sha1.empty()) {
    record.hashAlgorithm = "sha1";
    record.hashValue = sha1;
  }
  return record;
}

ItemizedDownloadRecord Hashed(const std::string& algorithm, const std::string& hash, const std::string& url) {
  ItemizedDownloadRecord record;
  record.url = url;
  record.hashAlgorithm = algorithm;
  record.hashValue = hash;
  record.size = 77;
  return record;
}

class Itemized : public CoreTests::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    ASSERT_TRUE(Relay().Ready());
    seen_ = Relay().Requests().size();
    RelaySelectionTriggers::Instance().SetUnregistered(false);
  }
  void TearDown() override { RelaySelectionTriggers::Instance().SetUnregistered(false); }
  // The bodies (or another field) of the requests since the previous call, read by jq from the
  // relay's log.
  std::vector<std::string> NewBodies(const std::string& field = ".body") {
    std::vector<std::string> bodies;
    const std::vector<std::string> all = Relay().Requests();
    for (std::size_t i = seen_; i < all.size(); ++i)
      bodies.push_back(TestPeer::RunWithStdin("jq -j '" + field + "'", all[i]));
    seen_ = all.size();
    return bodies;
  }
  CoreTests::NewLogEntries log_;

 private:
  std::size_t seen_ = 0;
};

bool Contains(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& line : lines)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

TEST(DownloadAvailability, LinesOfTheRelayAnswer) {
  struct Case {
    const char* line;
    std::optional<std::uint32_t> aid;
    std::optional<std::uint32_t> index;
    const char* algorithm;  // nullptr: no digest
    const char* digest;
    DownloadAvailabilityStatus status;
  } cases[] = {
      {"aid=12,index=3,sha1=null,state=Available", 12, 3, nullptr, "", DownloadAvailabilityStatus::Available},
      {"aid=null,index=null,hash=abcd,state=InProcess", std::nullopt, std::nullopt, "sha1", "abcd",
       DownloadAvailabilityStatus::NotAvailable},
      {"aid=null,index=4,sha256=ef01,state=NotAvailable", std::nullopt, 4, "sha256", "ef01",
       DownloadAvailabilityStatus::NotAvailable},
      {"x=1,y=2,hash=null,z=ActiveDownloadsNoSpace,more=1,other", 1, 2, nullptr, "",
       DownloadAvailabilityStatus::NoActiveDownloadSpace},
      // The digest is the relay's text: one that is no hexadecimal still makes a line.
      {"aid=null,index=null,hash=abc,state=Available", std::nullopt, std::nullopt, "sha1", "abc",
       DownloadAvailabilityStatus::Available},
      {"aid=7,index=null,SHA-256=zz,state=Available", 7, std::nullopt, "sha256", "zz",
       DownloadAvailabilityStatus::Available},
  };
  for (const Case& c : cases) {
    const DownloadAvailability a = ParseDownloadAvailability(UText(c.line));
    EXPECT_EQ(a.actionId, c.aid) << c.line;
    EXPECT_EQ(a.index, c.index) << c.line;
    EXPECT_EQ(a.status, c.status) << c.line;
    ASSERT_EQ(a.digest.has_value(), c.algorithm != nullptr) << c.line;
    if (c.algorithm) {
      EXPECT_EQ(DigestAlgorithmShortName(a.digest->algorithm), std::string(c.algorithm)) << c.line;
      EXPECT_EQ(a.digest->text, c.digest) << c.line;
    }
  }
  for (const char* bad : {"aid=null,index=null,sha1=null,state=Available", "aid=1,index=2,sha1=null,state=available",
                          "aid=1,index=2,sha1=ab", "aid=1,index=2,sha1=null,state=Gone", ""}) {
    try {
      ParseDownloadAvailability(UText(bad));
      ADD_FAILURE() << bad;
    } catch (const NotADownloadResponse& failure) {
      if (*bad) {
        EXPECT_EQ(failure.GetMessage().ToStdString(), bad);
      }
    }
  }
  EXPECT_THROW(ParseDownloadAvailability(UText("aid=x,index=1,sha1=ab,state=Available")), NotANumeral);
  EXPECT_THROW(ParseDownloadAvailability(UText("aid=4294967296,index=1,sha1=ab,state=Available")), NumeralTooLarge);
  EXPECT_THROW(ParseDownloadAvailability(UText("aid=1,index=1,nosuch=ab,state=Available")), OpenSSLBadHashValueAlgorithm);
}

// A digest line names a computed digest of its algorithm with the same digits in either case;
// digits of another length or that are no hexadecimal name none.
TEST(DownloadAvailability, ADigestNamesTheHashOfItsAlgorithmAndDigits) {
  OpenSSLHashValue sha1;
  sha1.AssignByName(UText(std::string("\x0a\x0b\xfe")), UText("sha1"));
  OpenSSLHashValue sha256;
  sha256.AssignByName(UText(std::string("\x0a\x0b\xfe")), UText("sha256"));
  const struct {
    const char* text;
    bool names;
  } cases[] = {{"0a0bfe", true}, {"0A0BFE", true}, {"0a0bf", false}, {"0a0bfe00", false},
               {"0a0bfg", false}, {"", false}};
  for (const auto& c : cases) {
    const AvailabilityDigest digest{sha1.algorithm, c.text};
    EXPECT_EQ(digest.Names(sha1), c.names) << c.text;
    EXPECT_FALSE(digest.Names(sha256)) << c.text;
  }
  EXPECT_FALSE((AvailabilityDigest{0, ""}.Names(OpenSSLHashValue())));
}

TEST(ItemizedRequestLines, FormsOfTheTargets) {
  const std::string url = "http://files.example/a b/c?d=1&e=%7e";
  const DownloadRequestTarget numbered = MakeDownloadRequestTarget(0x100000002Aull, Numbered(3, url, kSha1A));
  const std::string line = FormatDownloadRequestLine(numbered);
  EXPECT_EQ(line.substr(0, line.find(",url=")), "aid=42,index=3,sha1=" + kSha1A + ",size=1027");
  // The URL part decodes back to the record's URL.
  const std::string encoded = line.substr(line.find(",url=") + 5);
  EXPECT_EQ(encoded.find_first_of("/ ?&=,"), std::string::npos) << encoded;
  EXPECT_EQ(TestPeer::Run("python3 -c 'import sys, urllib.parse; sys.stdout.write(urllib.parse.unquote(sys.argv[1]))' " +
                          Quote(encoded)),
            url);

  const DownloadRequestTarget sha256 = MakeDownloadRequestTarget(9, Hashed("sha256", kSha256, "http://h/x"));
  EXPECT_EQ(FormatDownloadRequestLine(sha256),
            "aid=9,index=null,sha1=null,size=77,url=http%3a%2f%2fh%2fx,sha256=" + kSha256);
  EXPECT_EQ(DownloadRequestText({}), "0\n");
  EXPECT_EQ(DownloadRequestText({sha256, sha256}), "0\n" + FormatDownloadRequestLine(sha256) + "\n" +
                                                       FormatDownloadRequestLine(sha256) + "\n");
}

TEST(ItemizedRequestLines, AnswerFileSkipsTheVersionLineAndEmptyLines) {
  const std::vector<DownloadAvailability> read =
      ReadDownloadAvailabilities(UText("not a number\r\naid=1,index=2,sha1=null,s=Available\r\n\n"
                                       "aid=1,index=5,sha1=null,s=NotAvailable"));
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].index, 2u);
  EXPECT_EQ(read[1].index, 5u);
  EXPECT_EQ(read[1].status, DownloadAvailabilityStatus::NotAvailable);
  EXPECT_TRUE(ReadDownloadAvailabilities(UText("aid=1,index=2,sha1=null,s=Available")).empty());
}

// A line that does not parse leaves out that line alone: the lines before and after it count.
TEST(ItemizedRequestLines, AnswerFileLeavesOutOnlyTheLinesThatDoNotParse) {
  for (const char* bad : {"garbage", "aid=1,index=2,sha1=null,s=Gone", "aid=x,index=3,sha1=null,s=Available",
                          "aid=1,index=3,nosuch=ab,s=Available", "aid=null,index=null,sha1=null,s=Available",
                          "aid=1,index=2,sha1=ab"}) {
    const std::vector<DownloadAvailability> read = ReadDownloadAvailabilities(
        UText("1\naid=1,index=2,sha1=null,s=Available\n" + std::string(bad) + "\naid=1,index=5,sha1=null,s=Available\n"));
    ASSERT_EQ(read.size(), 2u) << bad;
    EXPECT_EQ(read[0].index, 2u) << bad;
    EXPECT_EQ(read[1].index, 5u) << bad;
  }
}

TEST_F(Itemized, RelayAnswersDecideWhatStaysInTheList) {
  const ItemizedDownloadList three = {Numbered(0, "http://h/0", kSha1A), Numbered(1, "http://h/1"),
                                      Numbered(2, "http://h/2")};
  const std::string l0 = "aid=5,index=0,sha1=null,state=Available\n";
  const std::string l1 = "aid=5,index=1,sha1=null,state=Available\n";
  const std::string l2 = "aid=5,index=2,sha1=null,state=Available\n";
  struct Case {
    const char* name;
    int status;
    std::string body;
    bool close;
    bool answer;
    std::vector<std::uint32_t> left;
    std::uint32_t word;
    const char* log;
  } cases[] = {
      {"all", 200, "1\n" + l0 + l1 + l2, false, true, {0, 1, 2}, 5, "ItemizedDownloadsAvailable: true (action id 5)"},
      {"two of three", 200, "1\n" + l0 + "aid=5,index=1,sha1=null,state=InProcess\n" + l2, false, false, {1}, 5,
       "ItemizedDownloadsAvailable: false (action id 5)"},
      {"no space", 200, "1\n" + l0 + "aid=5,index=1,sha1=null,state=ActiveDownloadsNoSpace\n", false, false, {1, 2},
       11, "ItemizedDownloadsAvailable: false (action id 5); no space in the relay active downloads folder"},
      // Three lines, but one repeated: index 2 is still missing.
      {"repeated line", 200, "1\n" + l0 + l1 + l1, false, false, {2}, 5,
       "ItemizedDownloadsAvailable: false (action id 5)"},
      {"first line no number", 200, "version?\n" + l0 + l1 + l2, false, true, {0, 1, 2}, 5,
       "ItemizedDownloadsAvailable: true"},
      {"500", 500, "1\n" + l0 + l1 + l2, false, false, {0, 1, 2}, 5, "ItemizedDownloadsAvailable: false"},
      // The lines that do parse still count.
      {"broken line", 200, "1\n" + l0 + "garbage\n" + l2, false, false, {1}, 5, "ItemizedDownloadsAvailable: false"},
      {"odd digest line", 200, "1\n" + l0 + "aid=null,index=null,hash=abc,state=Available\n" + l1 + l2, false, true,
       {0, 1, 2}, 5, "ItemizedDownloadsAvailable: true"},
      {"closed", 200, "", true, false, {0, 1, 2}, 5, "ItemizedDownloadsAvailable: false"},
  };
  for (const Case& c : cases) {
    Answer(c.status, c.body, c.close);
    ItemizedDownloadList list = three;
    std::uint32_t word = 5;
    EXPECT_EQ(ItemizedDownloadsAvailable(5, UText(RequestUrl()), list, &word), c.answer) << c.name;
    std::vector<std::uint32_t> left;
    for (const ItemizedDownloadRecord& record : list) left.push_back(record.ordinal);
    EXPECT_EQ(left, c.left) << c.name;
    EXPECT_EQ(word, c.word) << c.name;
    EXPECT_TRUE(Contains(log_.Take(), c.log)) << c.name;
    const std::vector<std::string> bodies = NewBodies();
    ASSERT_EQ(bodies.size(), 1u) << c.name;
    EXPECT_EQ(bodies[0], "0\naid=5,index=0,sha1=" + kSha1A + ",size=1024,url=http%3a%2f%2fh%2f0\n"
                         "aid=5,index=1,sha1=null,size=1025,url=http%3a%2f%2fh%2f1\n"
                         "aid=5,index=2,sha1=null,size=1026,url=http%3a%2f%2fh%2f2\n")
        << c.name;
  }
  for (const auto& entry : std::filesystem::directory_iterator(CoreTests::StorageFolder()))
    EXPECT_EQ(entry.path().filename().string().rfind("__ida", 0), std::string::npos) << entry.path();
}

TEST_F(Itemized, RequestCarriesThePlainRequestPathsApplicationName) {
  ItemizedDownloadList list = {Numbered(0, "http://h/0", kSha1A)};
  Answer(200, "1\naid=4,index=0,sha1=null,state=Available\n");
  EXPECT_TRUE(ItemizedDownloadsAvailable(4, UText(RequestUrl()), list, nullptr));
  // Every header line but the host and the length, as the relay received them: the common ones
  // and the application name, nothing of a transfer's own.
  EXPECT_EQ(NewBodies(".headers | to_entries | map(select(.key != \"Host\" and .key != \"Content-Length\")) | "
                      "map(.key + \": \" + .value) | join(\"\\n\")"),
            std::vector<std::string>{"Connection: Keep-Alive\nAccept: */*\nUser-Agent: Vantor GetPostHTTP"});
}

TEST_F(Itemized, HashedRecordsAreMatchedByTheirDigest) {
  ItemizedDownloadList list = {Hashed("sha1", kSha1A, "http://h/a"), Hashed("sha1", kSha1B, "http://h/b"),
                               Hashed("sha256", kSha256, "http://h/c")};
  std::string upperB = kSha1B;
  for (char& c : upperB) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  Answer(200, "1\naid=null,index=null,hash=" + upperB + ",state=Available\naid=null,index=null,sha256=" + kSha256 +
                  ",state=Available\naid=null,index=null,hash=" + kSha1A + ",state=NotAvailable\n");
  EXPECT_FALSE(ItemizedDownloadsAvailable(8, UText(RequestUrl()), list, nullptr));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list.front().url, "http://h/a");
  const std::vector<std::string> bodies = NewBodies();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_NE(bodies[0].find("aid=8,index=null,sha1=null,size=77,url=http%3a%2f%2fh%2fc,sha256=" + kSha256 + "\n"),
            std::string::npos);
}

TEST_F(Itemized, EmptyListSendsOnlyTheVersionLineAndHoldsEverything) {
  ItemizedDownloadList list;
  Answer(500, "");
  EXPECT_TRUE(ItemizedDownloadsAvailable(3, UText(RequestUrl()), list, nullptr));
  EXPECT_EQ(NewBodies(), std::vector<std::string>{"0\n"});
}

TEST_F(Itemized, RecordsWithoutAUsableHashFailBeforePosting) {
  for (const ItemizedDownloadRecord& record :
       {Hashed("sha1", "", "http://h/a"), Hashed("sha1", "null", "http://h/a"), Hashed("", kSha1A, "http://h/a"),
        Hashed("sha1", "zz", "http://h/a"), Hashed("nosuch", kSha1A, "http://h/a")}) {
    ItemizedDownloadList list = {Numbered(1, "http://h/1"), record};
    try {
      ItemizedDownloadsAvailable(3, UText(RequestUrl()), list, nullptr);
      ADD_FAILURE() << record.hashValue;
    } catch (const ErrorPreparingDownloadRequestPostFile& failure) {
      EXPECT_STREQ(failure.what(), "Error preparing itemized download request.");
      EXPECT_EQ(failure.LineNumber(), 0);
    }
    EXPECT_EQ(list.size(), 2u);
  }
  EXPECT_TRUE(NewBodies().empty());
}

TEST_F(Itemized, DecisionCombinations) {
  const std::string base = "http://127.0.0.1:1/relaybase";
  struct Case {
    const char* name;
    bool unregistered;
    bool direct;      // every URL may come directly
    bool onFail;      // DirectOnFail
    bool recoveryOn;  // DirectRecovery
    std::uint32_t recoveryWord;
    bool relayHolds;
    bool answer;
    const char* relay;
    const char* recovery;
    std::uint32_t wordAfter;
    std::uint8_t onFailFlag;
    std::size_t posts;
  } cases[] = {
      {"unregistered, on fail, recovery", true, false, true, true, 0, true, true, "", "", 4, 1, 0},
      {"unregistered, no on fail", true, false, false, true, 0, true, false, "", "", 0, 0, 0},
      {"relay holds", false, false, true, false, 0, true, true, "relaybase", "", 0, 0, 1},
      {"relay lacks a file: no fallback", false, false, true, true, 0, false, false, "", "", 0, 0, 1},
      {"relay holds, recovery", false, false, false, true, 2, true, true, "relaybase", "relaybase", 2, 0, 1},
      {"direct, recovery word 0", false, true, false, true, 0, true, true, "", "", 0, 0, 0},
      {"direct, recovery asks relay", false, true, false, true, 3, true, true, "", "relaybase", 3, 0, 1},
      {"direct, recovery, unregistered", true, true, false, true, 3, true, false, "", "", 3, 0, 0},
  };
  for (const Case& c : cases) {
    RelaySelectionTriggers::Instance().SetUnregistered(c.unregistered);
    Answer(200, c.relayHolds ? "1\naid=6,index=0,sha1=null,s=Available\n" : "1\n");
    ItemizedDownloadList list = {Numbered(0, "http://h/0")};
    DownloadDecision decision;
    decision.relayUrl = "before";
    decision.directEnabled = c.direct ? 1 : 0;
    decision.recoveryAttempts = c.recoveryWord;
    DirectDownloadOptions options;
    options.directOnFail = c.onFail;
    options.directRecovery = c.recoveryOn;
    options.retryLimit = 4;
    std::uint32_t word = 0;
    EXPECT_EQ(DecideDownloadDirect(6, decision, list, &word, UText(RequestUrl()), UText(base), options), c.answer)
        << c.name;
    if (c.answer) {
      EXPECT_EQ(decision.relayUrl.empty() ? "" : decision.relayUrl.substr(decision.relayUrl.rfind('/') + 1),
                std::string(c.relay))
          << c.name;
      EXPECT_EQ(decision.recoveryUrl.empty() ? "" : decision.recoveryUrl.substr(decision.recoveryUrl.rfind('/') + 1),
                std::string(c.recovery))
          << c.name;
    }
    EXPECT_EQ(decision.recoveryAttempts, c.wordAfter) << c.name;
    if (!c.direct) {
      EXPECT_EQ(decision.directEnabled, c.onFailFlag) << c.name;
    }
    EXPECT_EQ(NewBodies().size(), c.posts) << c.name;
  }
  // No request URL: straight to the fallback.
  ItemizedDownloadList list = {Numbered(0, "http://h/0")};
  DownloadDecision decision;
  DirectDownloadOptions options;
  options.directOnFail = true;
  EXPECT_TRUE(DecideDownloadDirect(6, decision, list, nullptr, UText(), UText(base), options));
  EXPECT_TRUE(decision.relayUrl.empty());
  EXPECT_EQ(decision.directEnabled, 1);
  EXPECT_TRUE(NewBodies().empty());
}

}  // namespace
