#include <gtest/gtest.h>

#include <openssl/err.h>

#include <unistd.h>

#include "crypto/asn1_time.h"
#include "crypto/certificate_files.h"
#include "crypto/openssl/bio.h"
#include "crypto/openssl/crypto_module_state.h"
#include "crypto/crypto_module.h"
#include "crypto/tests/crypto_test_support.h"
#include "data/codecs/base64.h"
#include "testsupport/peer.h"

using namespace CryptoTest;

namespace {

OwnedASN1Time TimeOf(int type, const char* text) {
  OwnedASN1Time time(ASN1_STRING_type_new(type));
  ASN1_STRING_set(time.get(), text, -1);
  return time;
}

std::string Fields(const DateTime& value) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02u:%02u:%02u", value.date.year, value.date.month, value.date.day,
                value.time.hour, value.time.minute, value.time.second);
  return text;
}

}  // namespace

TEST(ASN1Time, ParsesUTCAndGeneralizedTimes) {
  struct Case {
    int type;
    const char* text;
    const char* expected;
  } cases[] = {
      {V_ASN1_UTCTIME, "491231235959Z", "2049-12-31 23:59:59"},
      {V_ASN1_UTCTIME, "500101000000Z", "1950-01-01 00:00:00"},
      {V_ASN1_GENERALIZEDTIME, "20500101000000Z", "2050-01-01 00:00:00"},
      {V_ASN1_GENERALIZEDTIME, "19991231120000Z", "1999-12-31 12:00:00"},
      {V_ASN1_UTCTIME, "000229000000Z", "2000-02-29 00:00:00"},
  };
  for (const Case& c : cases) {
    const DateTime value = ParseASN1UTCTime(TimeOf(c.type, c.text).get());
    EXPECT_EQ(Fields(value), c.expected) << c.text;
    EXPECT_EQ(value.zone.seconds, 0);
  }
}

TEST(ASN1Time, RefusesEverythingElse) {
  for (const char* text : {"991301000000Z", "990230000000Z", "991231240000Z", "991231235960Z", "491231235959.5Z",
                           "4912312359+0100", "491231235959", "4912312359Z", "2050010100000Z", "49123123595AZ", ""}) {
    EXPECT_THROW(ParseASN1UTCTime(TimeOf(V_ASN1_UTCTIME, text).get()), InvalidASN1_TIME) << text;
  }
  EXPECT_THROW(ParseASN1UTCTime(nullptr), InvalidASN1_TIME);
}

TEST(ASN1Time, MadeFromNowAndFromDateTimes) {
  const std::int64_t before = CurrentTimeValue();
  OwnedASN1Time now = NewASN1UTCTimeNow();
  OwnedASN1Time later = NewASN1UTCTime(3600);
  const std::int64_t nowValue = ASN1TimeToMicroseconds(now.get());
  EXPECT_GE(nowValue, before - 1'000'000);
  EXPECT_LE(nowValue, CurrentTimeValue() + 1'000'000);
  EXPECT_EQ(ASN1TimeToMicroseconds(later.get()) - nowValue, 3'600'000'000LL);

  DateTime value;
  value.date = Date{31, 12, 2049};
  value.time = TimeOfDay{23, 59, 59};
  OwnedASN1Time made = NewASN1TimeFromDateTime(value);
  EXPECT_EQ(Fields(ParseASN1UTCTime(made.get())), "2049-12-31 23:59:59");
  value.date = Date{1, 1, 2051};
  EXPECT_EQ(ASN1TimeToMicroseconds(NewASN1TimeFromDateTime(value).get()), value.ToMicroseconds());
}

TEST(CertificateFiles, PEMFilesOfOneAndOfMany) {
  TempFolder folder;
  OwnedX509 a = SelfSigned("A", 1), b = SelfSigned("B", 2);
  OwnedX509Stack stack = StackOf({a.get(), b.get()});
  const FileLocation both(folder.File("both.pem")), one(folder.File("one.pem")), empty(folder.File("empty.pem"));
  WriteCertificateStackPEM(stack.get(), both);
  WriteCertificatePEM(b.get(), one);
  WriteCertificateStackPEM(NewX509Stack().get(), empty);
  EXPECT_EQ(ReadAll(empty.NativePath()), "");
  // Each certificate is followed by one blank line; the openssl command reads them all.
  EXPECT_NE(ReadAll(both.NativePath()).find("-----END CERTIFICATE-----\n\n-----BEGIN"), std::string::npos);
  EXPECT_EQ(TestPeer::Run("openssl storeutl -noout -certs '" + both.NativePath() + "' 2>/dev/null | tail -1"),
            "Total found: 2\n");

  const std::string report = WithModule([&] {
    std::string text;
    text += X509Certificate::CommonName(ReadPEMObjectFromFile(both).get()).ToStdString() + "|";
    OwnedX509Stack read = ReadX509StackFromFile(both);
    text += std::to_string(sk_X509_num(read.get())) + "|";
    const std::string pem = ReadAll(one.NativePath());
    text += X509Certificate::CommonName(ReadCertificatePEM(UText(pem)).get()).ToStdString() + "|";
    text += IsReadableCertificateFile(one) ? "readable|" : "unreadable|";
    text += IsReadableCertificateFile(empty) ? "readable|" : "unreadable|";
    text += IsReadableCertificateFile(FileLocation(folder.File("missing.pem"))) ? "readable|" : "unreadable|";
    OwnedX509Stack files = ReadCertificateFiles({one, both});
    text += X509Certificate::CommonName(sk_X509_value(files.get(), 0)).ToStdString() +
            X509Certificate::CommonName(sk_X509_value(files.get(), 1)).ToStdString() + "|";
    try {
      ReadCertificateFiles({one, empty});
    } catch (const PEMReadX509Failed&) {
      text += "refused";
    }
    return text;
  });
  EXPECT_EQ(report, "A|2|B|readable|unreadable|unreadable|BA|refused");
}

TEST(CertificateFiles, ReadingNeedsTheModule) {
  // Every start of the module in this binary happens in a child.
  ASSERT_FALSE(IsOpenSSLInitialized());
  EXPECT_THROW(ReadCertificatePEM(UText("x")), OpenSSLNotInitialized);
  EXPECT_THROW(ReadPEMObjectFromFile(FileLocation("/nonexistent")), OpenSSLNotInitialized);
  EXPECT_THROW(ReadX509StackFromFile(FileLocation("/nonexistent")), OpenSSLNotInitialized);
}

TEST(CertificateFiles, DERStacksFromFilesAndBase64) {
  TempFolder folder;
  OwnedX509 a = SelfSigned("A", 1), b = SelfSigned("B", 2);
  OwnedX509Stack stack = StackOf({a.get(), b.get()});
  const std::string der = X509StackToString(stack.get());
  WriteAll(folder.File("stack.der"), der);
  EXPECT_EQ(X509StackToString(ReadCertificateStackFile(FileLocation(folder.File("stack.der"))).get()), der);
  const std::string base64 = Base64EncodeBytes(UText(der));
  EXPECT_EQ(X509StackToString(ParseBase64CertificateStack(UText(base64)).get()), der);
  EXPECT_THROW(ParseCertificateStack(UText("not DER")), ReadX509StackFailed);
  ERR_clear_error();
}

TEST(HostNameInfo, BothTextsHoldTheHostName) {
  char name[256] = {};
  ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
  HostNameInfo info;
  EXPECT_EQ(info.name.AsUText().View(), name);
  EXPECT_EQ(info.fullName.AsUText().View(), name);
}
