/*
 * Encrypts inputs for a certificate and checks the result from outside, with the openssl program
 * and a small BER walker. Recipient drives the writer through SetRecipient, Begin, Receive and End
 * into a CountingReceiver, then hands the collected bytes to Decrypt or PieceLengths. Both skip
 * the eight-byte marker at the front, so a change to the marker's length touches both.
 */
#include <gtest/gtest.h>

#include <openssl/rand.h>

#include "crypto/encrypted_file_writer.h"
#include "crypto/tests/crypto_test_support.h"
#include "crypto/tests/signing_fixture.h"
#include "data/streams/data_feeding.h"
#include "testsupport/peer.h"

using namespace CryptoTest;

namespace {

// Counts the stream's Begin and End calls, so a stage that opens or closes it twice shows.
class CountingReceiver : public DataReceiver {
 public:
  void Begin() override {
    ++begins;
    // Clearing here lets one receiver serve several runs: bytes holds the latest run alone, while
    // the two counts go on adding up.
    bytes.clear();
  }
  void Receive(UText range) override { bytes.append(range.begin, range.Length()); }
  void End() override { ++ends; }

  std::string bytes;
  int begins = 0;
  int ends = 0;
};

struct Recipient {
  Material m;
  // Built from m, so m has to stay declared before it: members are initialized in the order of
  // their declaration.
  OwnedX509 certificate = m.Certificate("s.pem");

  std::string Encrypt(const std::string& input, std::size_t step = 4096, CountingReceiver* seen = nullptr) {
    CountingReceiver file;
    EncryptedFileWriter writer;
    writer.SetRecipient(file, certificate.get(), EVP_aes_256_cbc());
    writer.Begin();
    // An empty input never enters the loop, so the writer sees Begin and End with no Receive
    // between them. With 5000 bytes and a step of 4096 it gets pieces of 4096 and 904.
    for (std::size_t at = 0; at < input.size(); at += step) writer.Receive(UText(input.substr(at, step)));
    writer.End();
    if (seen) *seen = file;
    return file.bytes;
  }

  // What openssl decrypts from the bytes after the marker; "refused" when it fails.
  std::string Decrypt(const std::string& file, const char* tool) const {
    // tail starts at the ninth byte, which drops the marker. The status of the pipeline is that of
    // openssl, its last command.
    WriteAll(m.folder.File("enc"), file);
    int status = -1;
    const std::string plain = TestPeer::Run("cd '" + m.folder.Path() + "' && tail -c +9 enc | openssl " + tool +
                                                " -decrypt -inform DER -recip s.pem -inkey s.key 2>/dev/null",
                                            &status);
    return status == 0 ? plain : "refused";
  }
};

// The lengths of the encrypted-content pieces: walks the BER after the marker to the
// constructed OCTET STRING and reads its pieces up to the end-of-contents marker.
std::vector<std::size_t> PieceLengths(const std::string& file) {
  const auto* at = reinterpret_cast<const unsigned char*>(file.data()) + 8;
  const auto* end = reinterpret_cast<const unsigned char*>(file.data()) + file.size();
  // Reads a definite length and leaves the cursor on the content. Below 0x80 the byte is the
  // length; otherwise its low seven bits count the big-endian bytes that follow, so 82 04 00 gives
  // 4 * 256 + 0 = 1024.
  const auto length = [&]() -> std::size_t {
    std::size_t n = *at++;
    if (n < 0x80) return n;
    std::size_t value = 0;
    for (std::size_t i = 0; i < (n & 0x7F); ++i) value = value * 256 + *at++;
    return value;
  };
  const auto skip = [&] {
    ++at;
    // length() moves the cursor itself. C++17 evaluates the right operand first, so the content's
    // length is added to the position after the length bytes.
    at += length();
  };
  // Steps into an element of indefinite length (length byte 0x80), leaving the cursor on its first
  // child.
  const auto open = [&](unsigned char tag) {
    if (at + 2 > end || at[0] != tag || at[1] != 0x80) throw std::runtime_error("no indefinite element");
    at += 2;
  };
  open(0x30);
  skip();  // content type
  open(0xA0);
  open(0x30);
  skip();  // version
  skip();  // recipient infos
  open(0x30);
  skip();  // content type
  skip();  // content-encryption algorithm
  open(0xA0);
  std::vector<std::size_t> pieces;
  while (at + 2 <= end && !(at[0] == 0 && at[1] == 0)) {
    if (*at != 0x04) throw std::runtime_error("not a piece");
    ++at;
    pieces.push_back(length());
    at += pieces.back();
  }
  // Five elements were opened above. This passes the end marker of the piece list, and the other
  // four must be the last eight bytes of the file.
  at += 2;
  if (end - at != 8 || std::string(reinterpret_cast<const char*>(at), 8) != std::string(8, '\0'))
    throw std::runtime_error("not closed by four end-of-contents markers");
  return pieces;
}

std::string RandomBytes(std::size_t count) {
  std::string bytes(count, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count));
  return bytes;
}

}  // namespace

TEST(EncryptedFileWriter, OpenSSLDecryptsWhatItWrites) {
  Recipient r;
  for (const std::string& input : {std::string(), RandomBytes(5000), std::string("one line\r\n")}) {
    for (std::size_t step : {std::size_t{1}, std::size_t{4096}}) {
      if (step == 1 && input.size() > 100) continue;
      CountingReceiver seen;
      const std::string file = r.Encrypt(input, step, &seen);
      // The length is given because the marker ends in a zero byte, which a plain C string would
      // lose.
      EXPECT_EQ(file.substr(0, 8), std::string("##SE001\0", 8));
      EXPECT_EQ(seen.begins, 1);
      EXPECT_EQ(seen.ends, 1);
      EXPECT_EQ(r.Decrypt(file, "cms"), input) << input.size() << " bytes in steps of " << step;
      EXPECT_EQ(r.Decrypt(file, "smime"), input) << input.size() << " bytes in steps of " << step;
    }
  }
}

TEST(EncryptedFileWriter, CiphertextComesInPiecesOfAtMost1024Bytes) {
  Recipient r;
  // CBC padding adds 1 to 16 bytes to reach a whole block, so 0 bytes become 16 and 1100 become
  // 1104, cut as 1024 + 80. 2047 becomes exactly 2048, two full pieces with no empty one after
  // them.
  const struct {
    std::size_t input;
    std::vector<std::size_t> pieces;
  } cases[] = {
      {0, {16}},
      {1100, {1024, 80}},     // 04 50
      {1223, {1024, 208}},    // 04 81 D0
      {2047, {1024, 1024}},   // 04 82 04 00 twice
      {3000, {1024, 1024, 960}},
  };
  for (const auto& c : cases) EXPECT_EQ(PieceLengths(r.Encrypt(std::string(c.input, 'x'))), c.pieces) << c.input;
  // The header of a full piece.
  const std::string file = r.Encrypt(std::string(2047, 'x'));
  EXPECT_NE(file.find(std::string("\x04\x82\x04\x00", 4)), std::string::npos);
}

TEST(EncryptedFileWriter, EachRunDrawsANewContentKey) {
  Recipient r;
  const std::string input = "the same plain text";
  CountingReceiver file;
  EncryptedFileWriter writer;
  // Set once for both runs, so Begin alone has to make the writer ready again after an End.
  writer.SetRecipient(file, r.certificate.get(), EVP_aes_256_cbc());
  std::string runs[2];
  for (std::string& run : runs) {
    writer.Begin();
    writer.Receive(UText(input));
    writer.End();
    run = file.bytes;
  }
  EXPECT_NE(runs[0], runs[1]);
  for (const std::string& run : runs) EXPECT_EQ(r.Decrypt(run, "cms"), input);
}
