/*
 * Feeds header names and values to MastheadHeaderSetMaker and checks the typed fields that come
 * out in MastheadHeaderSet. The fixture binds the set with SetOutput, calls Reset, then brackets
 * each value with Begin and End, so one test can run several independent reads. Further tests go
 * through DeliverMastheadHeaders, which does the Reset itself, and through the start-up readers,
 * which take a file instead of header pairs. Those share one sample message, kSignedMasthead,
 * whose two layers disagree on the FIPS header, so a test can tell which layer was read.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "relevance/datetime/rule_table_parser.h"
#include "sites/masthead_headers/masthead_header_set.h"

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Records what the guard is given, and answers a fixed outcome.
class RecordingGuard : public GuardReceiverBase {
 public:
  // The text is appended and not replaced, so a value delivered twice would show up doubled.
  std::string received;
  int resets = 0;
  bool finished = false;
  // A plain guard answers true, so a test that sets false here can tell that the answer came from
  // this guard.
  bool outcome = false;
  void Receive(UText bytes) override { received.append(bytes.begin, bytes.Length()); }
  void Reset() override { ++resets; }
  void Finish() override { finished = true; }
  bool IsRelevant() override { return outcome; }
};

// Reads headers (name as the message reader delivers it, value) into a fresh header set; each
// value arrives in pieces of three bytes.
class HeaderSetTest : public ::testing::Test {
 protected:
  // SetOutput comes before Reset because Reset clears the set that is bound at that moment;
  // without it, values of an earlier Read in the same test would remain.
  void Read(const Headers& headers) {
    maker.SetOutput(set, 2);
    maker.Reset();
    for (const auto& [name, value] : headers) {
      DataReceiver& receiver = maker.HeaderReceiver(UText(name));
      receiver.Begin();
      // Small pieces prove that the receivers join a value across calls: "two weeks" arrives as
      // "two", " we" and "eks". substr shortens the last piece, and an empty value gets Begin and
      // End with no Receive between them.
      for (std::size_t at = 0; at < value.size(); at += 3) receiver.Receive(UText(value).View().substr(at, 3));
      receiver.End();
    }
  }

  GuardReceiverBase plain;
  MastheadHeaderSet set;
  // The maker keeps a reference to the guard, so it is declared after it: members are built in
  // this order and destroyed in reverse.
  MastheadHeaderSetMaker maker{plain};
};

TEST_F(HeaderSetTest, UpdateFrequencyByPeriodName) {
  // Case does not matter, and a month counts as 30 days: two months are 60 * 86400 = 5184000
  // seconds. Unknown names and the empty value give one day. The last name has 18 characters, more
  // than the 16 that MastheadPeriodMaker can hold, and must also end as one day instead of
  // matching on its beginning.
  const struct {
    const char* value;
    std::int64_t seconds;
  } cases[] = {{"Week", 604800},          {"two weeks", 1209600}, {"FIFTEEN minutes", 900}, {"hour", 3600},
               {"fortnight", 86400},      {"", 86400},            {"two months", 5184000},  {"eight hours", 28800},
               {"half hour and more", 86400}};
  for (const auto& c : cases) {
    Read({{"x-tarnel-site-update-frequency", c.value}});
    EXPECT_EQ(set.updateFrequency, c.seconds * 1'000'000) << c.value;
  }
  // With no frequency header the field keeps the one-day default that Reset restores, not 0.
  Read({{"subject", "no frequency"}});
  EXPECT_EQ(set.updateFrequency, 86'400'000'000);
}

TEST_F(HeaderSetTest, FixedTextsKeepWhatFits) {
  Read({{"x-tarnel-site-name", std::string(300, 'n')},
        {"x-tvk-minimum-supported-client-level", "10.0.1.123"},
        {"x-tvk-minimum-supported-relay-level", "10.0.1.123456789012"},
        {"organization", "Org"},
        {"x-tarnel-site-assertion", std::string(600, 'a')}});
  EXPECT_EQ(set.siteName.Text().View(), std::string(256, 'n'));
  EXPECT_EQ(set.minimumClientLevel.Text().View(), "10.0.1.1");
  EXPECT_EQ(set.minimumRelayLevel.Text().View(), "10.0.1.123456789");
  EXPECT_EQ(set.organization.Text().View(), "Org");
  EXPECT_EQ(set.siteAssertion.Text().Length(), 512u);
  // A repeated header replaces the earlier value.
  Read({{"subject", "first"}, {"subject", "second"}});
  EXPECT_EQ(set.subject.Text().View(), "second");
}

TEST_F(HeaderSetTest, URLLongerThanItsFieldFailsTheRead) {
  // The prefix has 31 bytes, so this URL has 331 and cannot fit a field of 256.
  const std::string url = "http://relay.example.com:52311/" + std::string(300, 'p');
  for (const char* name : {"x-tarnel-site-gather-url", "x-tvk-mirror-download-url", "x-tarnel-site-report-url",
                           "x-tvk-fallback-server", "x-web-page"})
    EXPECT_THROW(Read({{name, url}}), MastheadURLTooLong) << name;
  // 31 + 225 = 256 bytes fill the field exactly, which must still be accepted; one byte more would
  // be refused.
  const std::string fits = "http://relay.example.com:52311/" + std::string(225, 'p');
  ASSERT_EQ(fits.size(), 256u);
  Read({{"x-tarnel-site-gather-url", fits}});
  EXPECT_EQ(set.siteGatherUrl.Text().View(), fits);
}

TEST_F(HeaderSetTest, UnsignedNumbersSkipBlanksAndKeepTheOldValueWhenInvalid) {
  // Blanks are skipped inside the number as well as around it, so "12 34" reads as 1234.
  Read({{"x-tarnel-site-serial-number", "12 34"}, {"x-tarnel-site-unique-site-id", "\t7\t"}});
  EXPECT_EQ(set.siteSerialNumber, 1234u);
  EXPECT_EQ(set.uniqueSiteId, 7u);
  // The first value is valid and the next three are not: a letter, 2^32 (one more than 32 bits
  // hold), and no digits at all. Each must leave 12 in place instead of storing 0 or a wrapped
  // number. 4294967295 is the largest value that fits.
  Read({{"x-tarnel-site-serial-number", "12"},
        {"x-tarnel-site-serial-number", "12a"},
        {"x-tarnel-site-serial-number", "4294967296"},
        {"x-tarnel-site-serial-number", ""},
        {"x-tvk-require-fips-cryptography", "4294967295"}});
  EXPECT_EQ(set.siteSerialNumber, 12u);
  EXPECT_EQ(set.requireFipsCryptography, 4294967295u);
}

TEST_F(HeaderSetTest, MastheadVersionAgainstTheReferenceVersion) {
  using V = MastheadVersionComparison;
  // The reference version is 2, set by Read. "3" then "2" moves from Newer to Equal, and "2" then
  // "3" stays Equal. "1" then "3" stays Older, because the first unequal result is kept. A value
  // that is no number records nothing.
  const struct {
    std::vector<const char*> values;
    V expected;
  } cases[] = {
      {{"2"}, V::Equal},      {{"1"}, V::Older},      {{"3"}, V::Newer},         {{"3", "2"}, V::Equal},
      {{"2", "3"}, V::Equal}, {{"1", "3"}, V::Older}, {{"x"}, V::Absent},        {{}, V::Absent},
  };
  for (const auto& c : cases) {
    Headers headers;
    for (const char* value : c.values) headers.emplace_back("x-tarnel-site-masthead-version", value);
    Read(headers);
    EXPECT_EQ(set.mastheadVersionComparison, c.expected) << c.values.size();
  }
}

TEST_F(HeaderSetTest, OmittedSitesInHeaderOrder) {
  // The empty value in the middle must neither add an entry nor disturb its neighbours.
  Read({{"x-tvk-action-lock-omit-site", "a"},
        {"x-tvk-action-lock-omit-site", ""},
        {"x-tvk-action-lock-omit-site", "b"}});
  // The count is asked for before any OmitSiteAt, because the last value may still be pending and
  // enters the list only in this call.
  ASSERT_EQ(set.OmitSiteCount(), 2u);
  EXPECT_EQ(set.OmitSiteAt(0), "a");
  EXPECT_EQ(set.OmitSiteAt(1), "b");
  // A second call finds nothing pending, so "b" is not added again.
  EXPECT_EQ(set.OmitSiteCount(), 2u);
}

TEST_F(HeaderSetTest, DigestNameListsAndTheirDefaults) {
  // The first value checks trimming around the names; the second consists of blanks, names nothing
  // and so gives the defaults.
  Read({{"x-tarnel-site-signature-hash-algorithms", "  sha384 ;  sha256  "},
        {"x-tarnel-site-download-hash-algorithms", " \t "}});
  EXPECT_EQ(set.SignatureHashAlgorithms(), (std::vector<std::string>{"sha384", "sha256"}));
  EXPECT_EQ(set.DownloadHashAlgorithms(), (std::vector<std::string>{"sha256", "sha1"}));
  EXPECT_FALSE(set.SignatureHashExcludesSha256());
  EXPECT_FALSE(set.DownloadHashExcludesSha1());
  // Parsed once: the text is used up.
  EXPECT_TRUE(set.signatureHashText.empty());

  // Names keep the case they were written in. Neither list holds the digest it is asked about, so
  // both Excludes methods now answer true.
  Read({{"x-tarnel-site-download-hash-algorithms", "SHA256;sha512"}, {"x-tarnel-site-signature-hash-algorithms", "sha384"}});
  EXPECT_EQ(set.DownloadHashAlgorithms(), (std::vector<std::string>{"SHA256", "sha512"}));
  EXPECT_TRUE(set.DownloadHashExcludesSha1());
  EXPECT_TRUE(set.SignatureHashExcludesSha256());
  // A read without headers must also drop the list parsed before, or "sha384" alone would still be
  // returned here.
  Read({});
  EXPECT_EQ(set.SignatureHashAlgorithms(), (std::vector<std::string>{"sha384", "sha256"}));
}

TEST_F(HeaderSetTest, IntervalsAndTheirRefusal) {
  // An interval may be written in words or as hours, minutes and seconds; one hour is 3600 *
  // 1'000'000 microseconds.
  Read({{"x-tvk-client-certificate-max-validity", "3 days"}, {"x-tvk-client-certificate-refresh-before", "01:00:00"}});
  EXPECT_EQ(set.clientCertificateMaxValidity, 3 * 86'400'000'000);
  EXPECT_EQ(set.clientCertificateRefreshBefore, 3'600'000'000);
  // The text is parsed when the value ends, so the failure comes out of End and not out of
  // Receive.
  EXPECT_THROW(Read({{"x-tvk-client-certificate-max-validity", "soon"}}), ParsingFailure);
}

TEST_F(HeaderSetTest, ResetClearsEverythingButTheReferenceVersion) {
  Read({{"x-tarnel-site-name", "Site"},
        {"x-tvk-tls-ciphers", "HIGH:!aNULL"},
        {"x-tarnel-site-update-frequency", "week"},
        {"x-tvk-use-custom-ca", "1"},
        {"x-tvk-qvf-charset", "UTF-8"},
        {"x-unknown-header", "ignored"}});
  EXPECT_EQ(set.tlsCiphers, "HIGH:!aNULL");
  EXPECT_EQ(set.qvfCharset.Text().View(), "UTF-8");
  // A different reference version shows that Reset leaves it alone while it clears the other
  // fields checked below.
  maker.SetOutput(set, 5);
  maker.Reset();
  EXPECT_TRUE(set.siteName.IsEmpty());
  EXPECT_TRUE(set.tlsCiphers.empty());
  EXPECT_EQ(set.updateFrequency, 86'400'000'000);
  EXPECT_EQ(set.useCustomCa, 0u);
  EXPECT_EQ(set.referenceVersion, 5);
}

TEST(MastheadHeaderSetMaker, RelevanceClauseGoesToTheGuardAndTheRecord) {
  RecordingGuard guard;
  guard.outcome = false;
  MastheadHeaderSet set;
  MastheadHeaderSetMaker maker(guard);
  maker.SetOutput(set, 2);
  MastheadContent content;
  // DeliverMastheadHeaders is handed names that are already lower-case, the form HeaderReceiver
  // expects.
  content.headers = {{"x-relevant-when", "exists file \"/etc/passwd\""}, {"x-tarnel-site-name", "S"}};
  DeliverMastheadHeaders(content, maker);
  // The single reset comes from DeliverMastheadHeaders; this test never calls Reset itself.
  EXPECT_EQ(guard.resets, 1);
  EXPECT_EQ(guard.received, "exists file \"/etc/passwd\"");
  EXPECT_EQ(set.relevantWhen, "exists file \"/etc/passwd\"");
  // Asking for the outcome is what finishes the guard, so this check has to run before the one on
  // finished.
  EXPECT_FALSE(maker.IsRelevant());
  EXPECT_TRUE(guard.finished);

  GuardReceiverBase plain;
  MastheadHeaderSetMaker ignoring(plain);
  ignoring.SetOutput(set, 2);
  DeliverMastheadHeaders(content, ignoring);
  EXPECT_TRUE(ignoring.IsRelevant());
}

// The outer multipart/signed layer says 0 for the FIPS header and the inner masthead says 1. The
// signature part is just a word, so the tests read this message without verifying it.
const char kSignedMasthead[] =
    "Content-Type: multipart/signed; boundary=s; protocol=\"application/pkcs7-signature\"\r\n"
    "X-Tvk-Require-Fips-Cryptography: 0\r\n"
    "\r\n--s\r\n"
    "Content-Type: multipart/related; type=\"application/x-tarnel-site-masthead\"; boundary=\"m\"\r\n"
    "X-TARNEL-SITE-NAME: ActionSite\r\n"
    "X-Tarnel-Site-Gather-URL: http://server:52311/cgi-bin/gather\r\n"
    "X-TVK-Require-FIPS-Cryptography: 1\r\n"
    "X-TVK-Report-Charset: UTF-8\r\n"
    "X-TVK-QVF-Charset: windows-1252\r\n"
    "\r\n--m\r\n\r\nbody\r\n--m--\r\n"
    "\r\n--s\r\nsignature\r\n--s--\r\n";

TEST(MastheadHeaderSetMaker, ReadsTheHeadersOfAMastheadMessage) {
  // Header names arrive lower-cased however the masthead writes them.
  const UnverifiedMasthead masthead = MastheadMaker::Read(kSignedMasthead);
  // Open hands out the content once its verifier returns without raising; this one returns at
  // once.
  struct Unchecked : MastheadVerifier {
    void Verify(const std::vector<SignedLayer>&, const MastheadContent&) const override {}
  };
  GuardReceiverBase plain;
  MastheadHeaderSet set;
  MastheadHeaderSetMaker maker(plain);
  maker.SetOutput(set, 2);
  DeliverMastheadHeaders(masthead.Open(Unchecked()), maker);
  EXPECT_EQ(set.siteName.Text().View(), "ActionSite");
  EXPECT_EQ(set.siteGatherUrl.Text().View(), "http://server:52311/cgi-bin/gather");
}

TEST(MastheadHeaderSet, StartUpReadTakesOnlyTheFipsAndEncodingHeaders) {
  // mkstemp writes the chosen name over the X characters, so this must be a writable array.
  char name[] = "/tmp/tvk_startup_XXXXXX";
  const int fd = ::mkstemp(name);
  ASSERT_GE(fd, 0);
  // The size less one leaves out the terminating zero of the string literal.
  ASSERT_EQ(::write(fd, kSignedMasthead, sizeof kSignedMasthead - 1), static_cast<ssize_t>(sizeof kSignedMasthead - 1));
  ::close(fd);
  MastheadHeaderSet set;
  ReadMastheadStartUpHeaders(FileLocation(name), set);
  ::unlink(name);
  // The inner layer's values; nothing else of the unverified masthead.
  EXPECT_EQ(set.requireFipsCryptography, 1u);
  EXPECT_EQ(set.reportCharset.Text().View(), "UTF-8");
  EXPECT_EQ(set.qvfCharset.Text().View(), "windows-1252");
  // The file does carry a name and a gather URL, so empty fields here mean that the start-up read
  // passed them over.
  EXPECT_TRUE(set.siteName.Text().IsEmpty());
  EXPECT_TRUE(set.siteGatherUrl.Text().IsEmpty());
}

// The encoding names come only from a masthead inside its multipart/signed envelope.
TEST(MastheadHeaderSet, EncodingNamesNeedTheSignedEnvelope) {
  const std::string signedText = kSignedMasthead;
  const std::size_t inner = signedText.find("Content-Type: multipart/related");
  // Cuts from the inner Content-Type up to the line break before the outer boundary, which leaves
  // a complete multipart/related masthead with no envelope around it.
  const std::string unsignedText = signedText.substr(inner, signedText.find("\r\n--s\r\nsignature") - inner);
  const struct {
    const char* name;
    std::string text;
    bool accepted;
  } cases[] = {{"signed", signedText, true}, {"unsigned", unsignedText, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char name[] = "/tmp/tvk_encoding_XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, c.text.data(), c.text.size()), static_cast<ssize_t>(c.text.size()));
    ::close(fd);
    MastheadHeaderSet set;
    if (c.accepted) {
      ReadMastheadEncodingHeaders(FileLocation(name), set);
      EXPECT_EQ(set.qvfCharset.Text().View(), "windows-1252");
    } else {
      EXPECT_THROW(ReadMastheadEncodingHeaders(FileLocation(name), set), UnsignedMasthead);
      // The FIPS requirement is still read: it can only ask for more care.
      MastheadHeaderSet any;
      // The same unsigned file that was just refused yields its FIPS value through the other
      // reader.
      ReadMastheadStartUpHeaders(FileLocation(name), any);
      EXPECT_EQ(any.requireFipsCryptography, 1u);
    }
    ::unlink(name);
  }
}

}  // namespace
