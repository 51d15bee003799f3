// Where the parts of a masthead lie in its file: through the envelopes into the masthead body,
// and into a signed part inside it.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "data/binary/binary_primitives.h"
#include "sites/masthead_part_locator.h"

namespace {

// A range holds file offsets with `end` one past the last byte, so {1, 2} is a single byte.
std::string Slice(const std::string& bytes, const MastheadPartRange& range) {
  return bytes.substr(range.start, range.end - range.start);
}

TEST(MastheadPartLocator, FindsEachNamedPartInTheFile) {
  // The parts cover the ways of being recognised: the image by its type, the text by having no
  // headers, the other two by a Content-ID in any letter case. The certificate lies inside a
  // nested signed part, which is entered; the multipart/mixed part is not.
  const std::string body =
      "Content-Type: multipart/related; type=\"application/x-tarnel-site-masthead\"; boundary=\"mh\"\r\n"
      "X-Tarnel-Site-Name: s\r\n\r\n"
      "--mh\r\nContent-Type: image/x-bmp\r\n\r\nBM-image\r\n"
      "--mh\r\n\r\nunnamed text\r\n"
      "--mh\r\nContent-Type: multipart/signed; boundary=\"in\"\r\n\r\n"
      "--in\r\nContent-Type: text/plain\r\nContent-ID: ENCRYPTION-CERTIFICATE\r\n\r\n-----BEGIN CERTIFICATE-----\r\n"
      "--in\r\nContent-Type: application/pkcs7-signature\r\n\r\ninner signature\r\n--in--\r\n"
      "--mh\r\nContent-Type: text/plain\r\nContent-Id: Operator-List\r\n\r\nversion=2\r\n"
      "--mh\r\nContent-Type: multipart/mixed; boundary=\"x\"\r\n\r\n--x\r\nnot entered\r\n--x--\r\n"
      "--mh--\r\n";
  const std::string file = "Content-Type: multipart/signed; boundary=\"out\"\r\n\r\n--out\r\n" + body +
                           "\r\n--out\r\nContent-Type: application/pkcs7-signature\r\n\r\nsig\r\n--out--\r\n";
  const std::string path = ::testing::TempDir() + "/tvk_part_locator.kvmh";
  std::ofstream(path, std::ios::binary) << file;

  MastheadPartRanges ranges;
  // A leftover value, which the locator has to replace with the real range.
  ranges.image = {1, 2};
  MastheadPartLocator locator;
  locator.Locate(FileLocation(path), ranges);
  // The line break before a boundary belongs to the boundary, so the slice ends without CR LF.
  EXPECT_EQ(Slice(file, ranges.image), "BM-image");
  EXPECT_EQ(Slice(file, ranges.text), "unnamed text");
  EXPECT_EQ(Slice(file, ranges.operatorList), "version=2");
  EXPECT_EQ(Slice(file, ranges.encryptionCertificate), "-----BEGIN CERTIFICATE-----");

  // The same locator serves the next masthead from scratch.
  std::ofstream(path, std::ios::binary) << "Content-Type: text/plain\r\n\r\nno masthead\r\n";
  locator.Locate(FileLocation(path), ranges);
  EXPECT_TRUE(ranges.text.IsEmpty());
  EXPECT_TRUE(ranges.operatorList.IsEmpty());
  std::remove(path.c_str());
}

TEST(MastheadPartLocator, PartsBeyondFourGiBCannotBeRecorded) {
  MastheadPartRanges ranges;
  MastheadPartLocator locator;
  // The locator is driven by hand with made-up offsets, so no file of that size is needed.
  locator.Start(ranges);
  locator.Begin(0);
  DataReceiver::ReceiveWhole(locator.HeaderReceiver(0, UText("content-type")),
                             UText("multipart/related; type=x; boundary=b"));
  locator.BodyReceiver(100);
  // The part starts at 4294967296, one more than 32 bits can hold. The calls up to here must
  // succeed; the overflow is reported when the part ends and its range is recorded.
  locator.Begin(0x100000000ull);
  locator.BodyReceiver(0x100000010ull);
  EXPECT_THROW(locator.End(0x100000020ull), RequiredValueWouldOverflow);
}

}  // namespace
