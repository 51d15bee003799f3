// File lists read end to end: entries with their decoded fields and hash lines checked against
// sha1sum and sha256sum, header sets with encoded words, one- and two-part lists merged by
// their version vectors, signed lists, and the refusal of names that leave the site's folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "data/streams/line_maker.h"
#include "data/streams/message_maker.h"
#include "platform/tests/told_lines.h"
#include "xml/content/file_list_entry_maker.h"
#include "xml/content/multipart_file_list_maker.h"
#include "xml/mime/hex_encoder.h"
#include "testsupport/peer.h"

namespace {

std::string DataFile(const char* name) { return std::string(TVK_TEST_DATA_DIR) + "/" + name; }

// The first word of a command's output.
std::string FirstWordOf(const std::string& command) {
  const std::string out = TestPeer::Run(command);
  return out.substr(0, out.find_first_of(" \n"));
}

struct Collected : FileListReceiver {
  void HeaderSet(const FileListHeader& h) override {
    ++lists;
    header = h;
  }
  void AddEntry(const FileListEntry& e) override { entries.push_back(e); }
  void EndOfList() override { ++ends; }
  int lists = 0;
  int ends = 0;
  FileListHeader header;
  std::vector<FileListEntry> entries;
};

std::string HashOf(const FileListEntry& e, int algorithm) {
  for (const OpenSSLHashValue& v : e.hashes)
    if (v.algorithm == algorithm) return HexEncodeToString(v.Bytes());
  return "";
}

constexpr int kSha1 = 64;
constexpr int kSha256 = 672;

void ReadStored(const std::string& file, Collected& out) {
  MultipartFileListMaker maker;
  maker.Reset(out);
  MessageMaker::ReadFrom(FileLocation(file), maker, 0);
}

void ReadText(const std::string& text, MessageReceiver& receiver) {
  MessageMaker messages(receiver);
  LineMaker lines(messages);
  DataReceiver::ReceiveWhole(lines, UText(text));
}

}  // namespace

TEST(FileList, OnePartEntriesHeadersAndHashes) {
  Collected out;
  ReadStored(DataFile("one_part_list.txt"), out);
  EXPECT_EQ(out.lists, 1);
  EXPECT_EQ(out.ends, 1);
  EXPECT_EQ(out.header.version, 3u);
  EXPECT_EQ(out.header.fullSiteUrl, "http://relay.example/site");
  EXPECT_EQ(out.header.sourceVersions.components[0], 5u);
  EXPECT_EQ(out.header.displayName, "Caf\xC3\xA9");
  ASSERT_EQ(out.header.keepFileSets.size(), 2u);
  EXPECT_EQ(out.header.keepFileSets["abc"], "one");
  EXPECT_EQ(out.header.keepFileSets["xyz"], "two");
  // big.txt's version 6 is beyond the list's source versions 5: dropped.
  ASSERT_EQ(out.entries.size(), 1u);
  const FileListEntry& a = out.entries[0];
  EXPECT_EQ(a.name, "a file.txt");
  EXPECT_EQ(a.url, "http://relay.example/site/a.txt");
  EXPECT_EQ(a.type, "file");
  EXPECT_EQ(a.size, 6u);
  EXPECT_EQ(a.modified, "Mon, 21 Dec 2026 10:00:00 +0000");
  EXPECT_EQ(a.creationVersions.components[0], 1u);
  EXPECT_EQ(a.modificationVersions.components[0], 2u);
  ASSERT_EQ(a.hashes.size(), 2u);
  EXPECT_EQ(a.hashes[0].algorithm, kSha256);  // the hashinfo line comes first
  EXPECT_EQ(HashOf(a, kSha256), FirstWordOf("sha256sum " + DataFile("a.txt")));
  EXPECT_EQ(HashOf(a, kSha1), FirstWordOf("sha1sum " + DataFile("a.txt")));
}

TEST(FileList, TwoPartsMergedByVersions) {
  Collected out;
  ReadStored(DataFile("two_part_list.txt"), out);
  // Delivered once, after the whole message.
  EXPECT_EQ(out.lists, 1);
  EXPECT_EQ(out.ends, 1);
  EXPECT_EQ(out.header.version, 2u);
  EXPECT_EQ(out.header.sourceVersions.components[0], 7u);
  // a.txt from the newer part; b.txt is gone from it and older than its versions; c.txt new.
  ASSERT_EQ(out.entries.size(), 2u);
  EXPECT_EQ(out.entries[0].name, "a.txt");
  EXPECT_EQ(out.entries[0].size, 6u);
  EXPECT_EQ(out.entries[0].modificationVersions.components[0], 6u);
  EXPECT_EQ(HashOf(out.entries[0], kSha256), FirstWordOf("sha256sum " + DataFile("a.txt")));
  const FileListEntry& c = out.entries[1];
  EXPECT_EQ(c.name, "c.txt");
  // No modification versions: the creation versions stand in.
  EXPECT_EQ(c.modificationVersions.components[0], 7u);
  // The hashinfo SHA-1 wins over the sha1 line.
  ASSERT_EQ(c.hashes.size(), 2u);
  EXPECT_EQ(HashOf(c, kSha1), FirstWordOf("sha1sum " + DataFile("c.txt")));
  EXPECT_EQ(HashOf(c, kSha256), FirstWordOf("openssl dgst -sha256 -r " + DataFile("c.txt")));
}

namespace {

struct EntryCollector : FileListEntryReceiver {
  void AddEntry(const FileListEntry& e) override { entries.push_back(e); }
  std::vector<FileListEntry> entries;
};

std::vector<FileListEntry> ReadEntry(const std::string& block) {
  EntryCollector out;
  FileListEntryMaker maker;
  LineReceiver& lines = maker.SetTarget(out);
  LineMaker lineMaker(lines);
  DataReceiver::ReceiveWhole(lineMaker, UText(block));
  return out.entries;
}

const std::string kBase = "url: http://r/x\r\ntype: file\r\nmodified: Mon, 21 Dec 2026 10:00:00 +0000\r\n";

}  // namespace

TEST(FileListEntryMaker, FieldRules) {
  auto e = ReadEntry("utf8url: http://r/u\r\nurl: http://r/plain\r\nname: n\r\n" + kBase.substr(kBase.find("type")) +
                     "hashinfo: sha1, 00112233445566778899aabbccddeeff00112233\r\n"
                     "hashinfo: sha1, ffffffffffffffffffffffffffffffffffffffff\r\n"
                     "hashinfo: no-such-digest, 00\r\nsize: 12x\r\n\r\n");
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].url, "http://r/u");
  ASSERT_EQ(e[0].hashes.size(), 1u);
  EXPECT_EQ(HexEncodeToString(e[0].hashes[0].Bytes()), "00112233445566778899aabbccddeeff00112233");
  EXPECT_EQ(e[0].size, 0u);
  // Missing name, url or modified: no entry and no error.
  EXPECT_TRUE(ReadEntry("url: http://r/x\r\ntype: file\r\nname: n\r\n\r\n").empty());
  EXPECT_TRUE(ReadEntry("type: file\r\nname: n\r\nmodified: m\r\n\r\n").empty());
  // "utf8name" names the entry only beside a "name".
  EXPECT_TRUE(ReadEntry(kBase + "utf8name: u\r\n\r\n").empty());
  auto named = ReadEntry(kBase + "name: plain\r\nutf8name: caf%C3%A9\r\n\r\n");
  ASSERT_EQ(named.size(), 1u);
  EXPECT_EQ(named[0].name, "caf\xC3\xA9");
  // A hash of 600 hexadecimal digits keeps its first 256 bytes.
  auto longHash = ReadEntry(kBase + "name: n\r\nsha1: " + std::string(600, 'a') + "\r\n\r\n");
  ASSERT_EQ(longHash.size(), 1u);
  EXPECT_EQ(longHash[0].hashes[0].length, 64u);  // the value record holds at most 64 bytes
  EXPECT_THROW(ReadEntry(kBase + "name: n\r\nhashinfo: sha1, 00, 11\r\n\r\n"), BadHashInfo);
  EXPECT_THROW(ReadEntry(kBase + "name: n\r\nsha1: 0g\r\n\r\n"), InvalidHexDigit);
}

TEST(FileListEntryMaker, RefusesNamesOutsideTheSiteFolder) {
  for (const char* name : {"..", ".", "%2E%2E", "a%2Fb", "../etc", "x%00y"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(ReadEntry(kBase + "name: " + name + "\r\n\r\n"), UnsafeFileListName);
  }
  EXPECT_EQ(ReadEntry(kBase + "name: ..a\r\n\r\n").size(), 1u);
}

// A listed name whose bytes are not UTF-8 would leave a file no walk of the site's folder can
// read as text: the entry is left out with one line, and the rest of the list is read.
TEST(FileListEntryMaker, LeavesOutANameThatIsNotUTF8WithOneLine) {
  struct Case {
    std::string fields;
    std::string shown;
  };
  const Case cases[] = {
      {"name: one%E9\r\n", "one\\xe9"},
      {"name: plain\r\nutf8name: two%E9\r\n", "two\\xe9"},
      {"name: three\xE9\r\n", "three\\xe9"},
      {"name: four%C3\r\n", "four\\xc3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    ToldLines told;
    EXPECT_TRUE(ReadEntry(kBase + c.fields + "\r\n").empty());
    EXPECT_EQ(ToldLines::Lines(), std::vector<std::string>{"The file list names " + c.shown +
                                                           ", which is not UTF-8 text: that file is left out."});
  }
  ToldLines told;
  Collected out;
  MultipartFileListMaker maker;
  maker.Reset(out);
  ReadText("Content-Type: multipart/x-directory2; boundary=\"e\"\r\nVersion: 2\r\n\r\n--e\r\n\r\n" + kBase +
               "name: a\r\n\r\n--e\r\n\r\n" + kBase + "name: five%FF\r\n\r\n--e\r\n\r\n" + kBase +
               "name: b\r\n\r\n--e--\r\n",
           maker);
  ASSERT_EQ(out.entries.size(), 2u);
  EXPECT_EQ(out.entries[0].name, "a");
  EXPECT_EQ(out.entries[1].name, "b");
  EXPECT_EQ(out.ends, 1);
  EXPECT_EQ(ToldLines::Lines().size(), 1u);
}

TEST(FileListEntryMaker, AgentTransformFields) {
  auto e = ReadEntry(kBase + "name: n\r\nencrypted-data: aGVsbG8=\r\n\r\n");
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].encryptedData, "hello");
  e = ReadEntry(kBase + "name: n\r\nencrypted-data: aGVsbG8=\r\nagent-transform: dHI=\r\nagent-size: 77\r\n"
                "agent-sha1: 00112233445566778899aabbccddeeff00112233\r\n\r\n");
  ASSERT_EQ(e.size(), 1u);
  EXPECT_TRUE(e[0].encryptedData.empty());
  EXPECT_EQ(e[0].transform, "tr");
  EXPECT_EQ(e[0].agentSize, 77u);
  ASSERT_EQ(e[0].agentHashes.size(), 1u);
  EXPECT_EQ(e[0].agentHashes[0].algorithm, kSha1);
}

TEST(DataCounter, SaturatesOnOverflow) {
  DataCounter counter;
  counter.Begin();
  std::string bytes(10, 'x');
  counter.Receive(UText(bytes));
  EXPECT_EQ(counter.count, 10u);
  counter.count = UINT64_MAX - 5;
  counter.Receive(UText(bytes));
  EXPECT_EQ(counter.count, UINT64_MAX);
  EXPECT_TRUE(counter.overflowed);
}

namespace {

// Accepts a layer when its signature part holds the expected word and the signed bytes are
// those the test wrote; records what it saw.
struct WordVerifier : SignedPartVerifier {
  void Verify(const SignedLayer& layer) const override {
    ++calls;
    seenContent = layer.signedContent;
    if (layer.signature.find("good-signature") == std::string::npos) throw NoVerifiedSignature();
  }
  struct NoVerifiedSignature : DebuggableException {};
  mutable int calls = 0;
  mutable std::string seenContent;
};

std::string SignedList(const char* signature) {
  return std::string(
             "Content-Type: multipart/signed; protocol=\"application/pkcs7-signature\"; micalg=sha-256; boundary=\"sig\"\r\n\r\n"
             "--sig\r\n"
             "Content-Type: multipart/x-directory2; boundary=\"ent\"\r\nVersion: 4\r\nSource-Versions: 3\r\n\r\n"
             "--ent\r\n\r\n") +
         kBase + "name: s.txt\r\ncreation-versions: 1\r\n\r\n--ent--\r\n"
                 "--sig\r\nContent-Type: application/pkcs7-signature\r\n\r\n" +
         signature + "\r\n--sig--\r\n";
}

}  // namespace

TEST(MultipartFileListMaker, SignedListDeliveredOnlyAfterItsSignatureIsAccepted) {
  WordVerifier verifier;
  Collected out;
  MultipartFileListMaker maker;
  maker.Start(verifier, out);
  ReadText(SignedList("good-signature"), maker);
  EXPECT_EQ(verifier.calls, 1);
  EXPECT_EQ(verifier.seenContent.rfind("Content-Type: multipart/x-directory2", 0), 0u);
  ASSERT_EQ(out.entries.size(), 1u);
  EXPECT_EQ(out.entries[0].name, "s.txt");
  EXPECT_EQ(out.header.version, 4u);

  Collected refused;
  maker.Start(verifier, refused);
  EXPECT_THROW(ReadText(SignedList("forged"), maker), WordVerifier::NoVerifiedSignature);
  EXPECT_EQ(refused.lists, 0);
  EXPECT_TRUE(refused.entries.empty());

  // A list from outside without its envelope is not read at all.
  Collected unsigned_;
  maker.Start(verifier, unsigned_);
  std::string plain;
  {
    std::FILE* f = std::fopen(DataFile("one_part_list.txt").c_str(), "rb");
    char buffer[4096];
    plain.assign(buffer, std::fread(buffer, 1, sizeof buffer, f));
    std::fclose(f);
  }
  EXPECT_THROW(ReadText(plain, maker), UnsignedFileListPart);
  EXPECT_EQ(unsigned_.lists, 0);
}

// A message that must be signed but holds no list at all carries no signature: it is refused
// as unsigned, where a stored list of the same bytes is an empty list.
TEST(MultipartFileListMaker, ASignedListWithNoSignedPartIsRefused) {
  WordVerifier verifier;
  const struct {
    const char* what;
    std::string message;
  } cases[] = {
      {"a bare multipart level", "Content-Type: multipart/mixed; boundary=m\r\n"},
      {"levels with no part", "Content-Type: multipart/mixed; boundary=m\r\n\r\n--m\r\n"
                              "Content-Type: multipart/mixed; boundary=n\r\n\r\n--n--\r\n--m--\r\n"},
  };
  for (const auto& c : cases) {
    Collected refused;
    MultipartFileListMaker maker;
    maker.Start(verifier, refused);
    EXPECT_THROW(ReadText(c.message, maker), UnsignedFileListPart) << c.what;
    EXPECT_EQ(refused.lists, 0) << c.what;
    Collected stored;
    maker.Reset(stored);
    ReadText(c.message, maker);
    EXPECT_EQ(stored.lists, 1) << c.what;
    EXPECT_TRUE(stored.entries.empty()) << c.what;
  }
  EXPECT_EQ(verifier.calls, 0);
  // Beside a signed part the levels are read as ever.
  Collected out;
  MultipartFileListMaker maker;
  maker.Start(verifier, out);
  ReadText("Content-Type: multipart/mixed; boundary=m\r\n\r\n--m\r\n" + SignedList("good-signature") + "\r\n--m--\r\n",
           maker);
  EXPECT_EQ(out.lists, 1);
  ASSERT_EQ(out.entries.size(), 1u);
}

TEST(MultipartFileListMaker, NestingBeyondTenLevelsIsRefused) {
  std::string message;
  for (int i = 0; i < 11; ++i)
    message += "Content-Type: multipart/mixed; boundary=\"b" + std::to_string(i) + "\"\r\n\r\n--b" + std::to_string(i) + "\r\n";
  Collected out;
  MultipartFileListMaker maker;
  maker.Reset(out);
  EXPECT_THROW(ReadText(message, maker), StackFull);
}

TEST(FileListHeaderSetMaker, TextHeadersAndLimits) {
  FileListHeader header;
  FileListHeaderSetMaker maker(header);
  auto put = [&](const char* name, const std::string& value) {
    DataReceiver::ReceiveWhole(maker.HeaderReceiver(0, UText(name)), UText(value));
  };
  maker.Begin();
  put("fullsiteurl", std::string(300, 'u'));
  EXPECT_EQ(header.fullSiteUrl.size(), 256u);
  put("sitedisplayname", "plain =?utf-8?Q?w=C3=B6rd?=");
  EXPECT_EQ(header.displayName, "plain w\xC3\xB6rd");
  put("appdir", "\xE9t\xE9");
  EXPECT_EQ(header.appDir, "\xC3\xA9t\xC3\xA9");
  put("keepfileset", "no");
  put("keepfileset-", "empty key");
  EXPECT_EQ(header.keepFileSets.size(), 1u);
  EXPECT_EQ(header.keepFileSets[""], "empty key");
  put("fullsiteurlsize", "12345678901");
  EXPECT_EQ(header.fullSiteSize, 12345678901u);
  EXPECT_THROW(put("x-relevant-when", "=?windows-1252?Q?x?="), EncodingUnknownToSimpleIANATranscoder);
  // A charset name beyond 48 bytes cannot be held: the word stays text, read as ISO-8859-1.
  std::string word = "=?" + std::string(49, 'c') + "?Q?x?=";
  put("x-relevant-when", word);
  EXPECT_EQ(header.relevance, word);
}

TEST(ManyVersionSha1Hex, MatchesOpenSSL) {
  ManyVersion v;
  v.components[0] = 12;
  v.components[1] = 0;
  v.components[2] = 7;
  std::string expected = FirstWordOf("printf '12,0,7' | openssl dgst -sha1 -r");
  EXPECT_EQ(ManyVersionSha1Hex(v), expected);
}

TEST(FileListEntryMaker, PlainValuesInTheLocalCharacterSet) {
  EntryCollector out;
  FileListEntryMaker maker;
  maker.SetLocalEncoding("iso-8859-1");
  LineMaker lineMaker(maker.SetTarget(out));
  std::string block =
      "url: http://r/caf\xE9/a%2Fb%E9%20x\r\nname: caf%E9 \xE9t\xE9\r\ntype: file\r\n"
      "modified: Mon, 21 Dec 2026 10:00:00 +0000\r\n\r\n";
  DataReceiver::ReceiveWhole(lineMaker, UText(block));
  ASSERT_EQ(out.entries.size(), 1u);
  // Python's urllib.parse.quote writes upper-case escapes; the agent's are lower case.
  std::string expected = FirstWordOf(
      "python3 -c \"import urllib.parse as u; print('http://r/' + u.quote('caf\\u00e9') + '/' + "
      "u.quote('a/b\\u00e9 x', safe=''))\"");
  for (char& c : expected) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string url = out.entries[0].url;
  for (char& c : url) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(url, expected);
  EXPECT_EQ(out.entries[0].name, "caf\xC3\xA9 \xC3\xA9t\xC3\xA9");
  // A URL that is not in the named character set fails the list; a name alone leaves its
  // entry out.
  maker.SetLocalEncoding("us-ascii");
  EXPECT_ANY_THROW(DataReceiver::ReceiveWhole(lineMaker, UText(block)));
  const std::string asciiUrl = "url: http://r/x\r\nname: caf%E9 \xE9t\xE9\r\ntype: file\r\n"
                               "modified: Mon, 21 Dec 2026 10:00:00 +0000\r\n\r\n";
  DataReceiver::ReceiveWhole(lineMaker, UText(asciiUrl));
  EXPECT_EQ(out.entries.size(), 1u);
}
