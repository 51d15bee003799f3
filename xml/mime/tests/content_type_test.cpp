/*
 * Feeds Content-Type values through a StructuredFieldMaker into a ContentTypeReceiver and checks
 * the numeric code and the parameters that come out. Parsed couples the two, and Read runs one
 * complete Begin, Receive, End cycle, optionally in several pieces. Repeated reads into one Parsed
 * also show that values from an earlier header do not leak into the next. The remaining tests fix
 * the length limits, the refused inputs and the effect of Reset.
 */
#include <gtest/gtest.h>

#include <openssl/obj_mac.h>

#include "platform/exceptions/debuggable_exception.h"
#include "xml/mime/content_type.h"
#include "xml/mime/media_type.h"

namespace {

// type must stay declared before maker: members are constructed in declaration order, and maker is
// given a reference to type.
struct Parsed {
  ContentTypeReceiver type;
  StructuredFieldMaker maker{type};
};

// Reads `value` into a receiver, in the given pieces.
void Read(Parsed& p, std::initializer_list<std::string_view> pieces) {
  // Begin on each reading is what allows the same Parsed to be used again for another value.
  p.maker.Begin();
  for (auto piece : pieces) p.maker.Receive(UText(piece));
  p.maker.End();
}

// The code is the major type times 4096 plus a subtype index, so image/x-bmp is 1 * 4096 + 6 =
// 4102. An unknown subtype takes an index of its own with no written name, as text/unknown-thing
// does with 7. Several spellings can share a code, so the written name may differ from the one
// read: video/x-mpeg comes back as MPEG.
TEST(ContentType, CodesOfTheTable) {
  struct Case {
    const char* value;
    std::int32_t code;
    const char* written;
  } cases[] = {
      {"text/plain", 0, "plain"},
      {"TEXT/HTML", 3, "HTML"},
      {"text/rtf", 6, "RTF"},
      {"text/unknown-thing", 7, ""},
      {"image/x-bmp", 4102, "x-BMP"},
      {"audio/x-midi", 8196, "x-MIDI"},
      {"video/mpeg", 12288, "MPEG"},
      {"video/x-mpeg", 12288, "MPEG"},
      {"application/octet-stream", 16384, "octet-stream"},
      {"application/x-hqx", 16396, "Mac-BinHex40"},
      {"application/x-pkcs7-signature", 16408, "PKCS7-Signature"},
      {"application/x-compressed", 16414, "x-Compress"},
      {"application/x-vantor-zozureva-analysis", 16423, "x-Vantor-ZoZureva-Analysis"},
      {"application/x-tarnel-windows-powershell", 16428, "x-Tarnel-Module"},
      {"application/x-tarnel-module", 16429, "x-X509-User-Cert"},
      {"application/x-vantor-qxastinstructions", 16431, "x-Tarnel-Windows-PowerShell"},
      {"application/whatever", 16432, ""},
      {"multipart/mixed", 20480, "mixed"},
      {"multipart/digest", 20482, "digest"},
      {"multipart/byteranges", 20485, "byteRanges"},
      {"multipart/related", 20489, "related"},
      {"multipart/signed", 20491, "signed"},
      {"multipart/x-directory2", 20493, "x-directory"},
      {"multipart/other", 20494, ""},
      {"message/rfc822", 24576, "RFC822"},
      {"message/external-body", 24578, "external_body"},
      {"message/delivery-status", 24581, "delivery-status"},
      {"chemical/x-pdb", 28672, ""},
  };
  for (const Case& c : cases) {
    Parsed p;
    Read(p, {c.value});
    EXPECT_EQ(p.type.Code(), c.code) << c.value;
    EXPECT_EQ(MediaType::SubtypeName(c.code).View(), c.written) << c.value;
  }
  EXPECT_EQ(MediaType::Name(4).View(), "application");
  // 7 is the major type given to names outside the table, such as chemical, and therefore has no
  // name.
  EXPECT_TRUE(MediaType::Name(7).IsEmpty());
}

// The code is only settled once a subtype arrives. Without one the major type is known but the
// code stays 0, the same number as text/plain, so the code alone cannot tell the two apart.
TEST(ContentType, MajorTypeAloneKeepsTheResetCode) {
  Parsed p;
  Read(p, {"chemical"});
  EXPECT_EQ(p.type.MajorType(), 7);
  EXPECT_EQ(p.type.Code(), 0);
  Read(p, {"image"});
  EXPECT_EQ(p.type.MajorType(), 1);
  EXPECT_EQ(p.type.Code(), 0);
}

TEST(ContentType, SignedEnvelopeParameters) {
  Parsed p;
  Read(p, {"Multipart/Signed; protocol=\"application/pkcs7-signature\"; micalg=sha1; boundary=XyZ"});
  EXPECT_EQ(p.type.MajorType(), 5);
  EXPECT_EQ(p.type.Code(), MediaType::kMultipartSigned);
  EXPECT_EQ(p.type.Protocol().View(), "application/pkcs7-signature");
  // Digest names are turned into OpenSSL NIDs and held as a set, so order and repetition are lost.
  EXPECT_EQ(p.type.Micalg(), (std::set<std::int32_t>{NID_sha1}));
  EXPECT_EQ(p.type.Boundary().View(), "XyZ");
}

TEST(ContentType, SameResultWhateverThePieces) {
  const std::string value = "multipart/related; TYPE=\"Application/x-Tarnel-Site-Masthead\"; boundary=\"a\\\"b\"; charset=UTF-8 (c (nested) x)";
  // Cutting at each inner position splits tokens, the quoted string, the escape and the nested
  // comment in turn, so the maker has to carry its state and comment depth from one Receive to the
  // next.
  for (std::size_t cut = 1; cut < value.size(); ++cut) {
    Parsed p;
    Read(p, {std::string_view(value).substr(0, cut), std::string_view(value).substr(cut)});
    EXPECT_EQ(p.type.Code(), MediaType::kMultipartRelated) << cut;
    EXPECT_EQ(p.type.Type().View(), "Application/x-Tarnel-Site-Masthead") << cut;
    EXPECT_EQ(p.type.Boundary().View(), "a\"b") << cut;
    // The charset is lowercased, while the type and boundary parameters keep their letter case.
    EXPECT_EQ(p.type.Charset().View(), "utf-8") << cut;
  }
}

TEST(ContentType, CommentsAndCharset) {
  Parsed p;
  Read(p, {"text/plain (a (b) c) ; charset=UTF-8"});
  EXPECT_EQ(p.type.Code(), 0);
  EXPECT_EQ(p.type.Charset().View(), "utf-8");
  Read(p, {"text/plain"});
  // A header without a charset gives the default, not the utf-8 left by the reading before.
  EXPECT_EQ(p.type.Charset().View(), "iso-8859-1");
}

TEST(ContentType, LongValuesAreCut) {
  Parsed p;
  const std::string boundary(100, 'b');
  Read(p, {"multipart/mixed; boundary=" + boundary});
  // Too long a boundary or charset is shortened without an error, to 80 and 40 bytes here.
  EXPECT_EQ(p.type.Boundary().View(), boundary.substr(0, 80));
  Read(p, {"text/plain; charset=" + std::string(50, 'X')});
  EXPECT_EQ(p.type.Charset().View(), std::string(40, 'x'));
}

TEST(ContentType, MalformedValuesAreRefused) {
  // Each value has a special character or control byte where the grammar allows none, including a
  // closing parenthesis with no comment open.
  for (const char* value : {"text/plain,", "text/plain\r\n", "text\n/plain", "text/plain; a=b )", "text<plain", "text/plain @x"}) {
    Parsed p;
    EXPECT_THROW(Read(p, {value}), InvalidMIMEData) << value;
  }
  Parsed p;
  // Inside quotes a line break is plain data and is kept.
  Read(p, {"multipart/mixed; boundary=\"line\r\nbreak\""});
  EXPECT_EQ(p.type.Boundary().View(), "line\r\nbreak");
}

TEST(ContentType, MicalgLists) {
  Parsed p;
  Read(p, {"multipart/signed; micalg=\"md5, , SHA-256\""});
  // The blank entry between the commas is not skipped: it adds 0, the code for an unrecognized
  // digest name.
  EXPECT_EQ(p.type.Micalg(), (std::set<std::int32_t>{0, NID_md5, NID_sha256}));
  Read(p, {"multipart/signed; micalg=\"\""});
  EXPECT_EQ(p.type.Micalg(), (std::set<std::int32_t>{0}));
  // Unlike a boundary, a digest name that is too long throws, since a shortened name could not be
  // matched reliably.
  EXPECT_THROW(Read(p, {"multipart/signed; micalg=" + std::string(21, 'a')}), DataOverflow);
}

TEST(ContentType, BackslashAtAPieceEndEscapesTheNextByte) {
  // The first piece ends right after the backslash, so the pending escape must survive until the
  // next piece, or the quote would end the string early.
  Parsed p;
  Read(p, {"multipart/mixed; boundary=\"x\\", "\"y\""});
  EXPECT_EQ(p.type.Boundary().View(), "x\"y");
}

TEST(ContentType, ResetGivesTheDefaultCode) {
  Parsed p;
  Read(p, {"multipart/mixed; boundary=b"});
  p.type.Reset(MediaType::kMessageRFC822);
  EXPECT_EQ(p.type.Code(), MediaType::kMessageRFC822);
  // The major type follows from the code passed in, and the old boundary is dropped with the rest.
  EXPECT_EQ(p.type.MajorType(), 6);
  EXPECT_TRUE(p.type.Boundary().IsEmpty());
}

}  // namespace
