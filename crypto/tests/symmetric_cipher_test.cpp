// The AES-256-CBC stage against the openssl program, and the agent transform's binary form.
#include <gtest/gtest.h>

#include <string>

#include "crypto/symmetric_cipher.h"
#include "data/streams/data_feeding.h"
#include "testsupport/peer.h"

namespace {

// The key and IV have the lengths AES-256-CBC takes, 32 and 16 bytes. The stage under test and the
// openssl command both use them, so their outputs can be compared byte for byte.
const std::string kKey = TestPeer::Bytes(32, 1);
const std::string kIV = TestPeer::Bytes(16, 2);

CipherParameters Parameters(const std::string& key = kKey, const std::string& iv = kIV) {
  return {EVP_aes_256_cbc(), CipherBytes(key.begin(), key.end()), CipherBytes(iv.begin(), iv.end())};
}

std::string Text(const CipherBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Passes the key and IV as hex, so openssl uses them directly and derives nothing from a password.
// `direction` is "-e" or "-d". The IV is fixed to kIV; a caller can vary the key alone.
std::string OpenSSLEnc(const std::string& input, const char* direction, const std::string& key = kKey) {
  return TestPeer::RunWithInputFile("openssl enc -aes-256-cbc " + std::string(direction) + " -nosalt -K " +
                                        TestPeer::Hex(key) + " -iv " + TestPeer::Hex(kIV) + " -in \"$IN\"",
                                    input);
}

// Counts what reaches the end of a chain, to see that the stage brackets its stream.
class RecordingReceiver : public DataReceiver {
 public:
  void Begin() override { ++begins; }
  void Receive(UText bytes) override {
    // The limit applies to the total, counted before anything is stored. With failAfter = 16, a
    // total of 16 bytes is accepted, and a piece that would make it 17 throws and leaves `text` as
    // it was. A negative limit turns the check off.
    if (failAfter >= 0 && bytes.Length() + text.size() > static_cast<std::size_t>(failAfter))
      throw std::runtime_error("receiver refused");
    text.append(bytes.begin, bytes.Length());
  }
  void End() override { ++ends; }

  std::string text;
  int begins = 0;
  int ends = 0;
  long failAfter = -1;
};

TEST(SymmetricCipher, AgreesWithTheOpenSSLProgramBothWays) {
  // The padding adds 1 to 16 bytes, so the encrypted length is (n / 16 + 1) * 16. For 1000 that is
  // 63 * 16 = 1008; an exact block of 16 gains a whole block and becomes 32, and even empty input
  // yields 16.
  const struct {
    std::size_t plainLength;
    std::size_t encryptedLength;
  } cases[] = {{0, 16}, {15, 16}, {16, 32}, {1000, 1008}};
  for (const auto& c : cases) {
    const std::string plain = TestPeer::Bytes(c.plainLength, 7);
    const std::string ours = Text(EncryptWithParameters(UText(plain), Parameters()));
    EXPECT_EQ(ours.size(), c.encryptedLength) << c.plainLength;
    EXPECT_EQ(ours, OpenSSLEnc(plain, "-e")) << c.plainLength;
    const std::string theirs = OpenSSLEnc(plain, "-e");
    // Decrypting the program's output, and having the program decrypt ours, catches an error that
    // encryption and decryption here might share and so cancel out.
    EXPECT_EQ(Text(DecryptWithParameters(UText(theirs), Parameters())), plain) << c.plainLength;
    EXPECT_EQ(OpenSSLEnc(ours, "-d"), plain) << c.plainLength;
  }
}

TEST(SymmetricCipher, StreamsInPiecesAndStartsOverAtEveryBegin) {
  // 4099 bytes go in as four pieces of 1000 and one of 99. Since 1000 is 62 blocks and 8 bytes
  // over, the stage has to carry part of a block from one Receive to the next.
  const std::string plain = TestPeer::Bytes(4099, 3);
  RecordingReceiver out;
  SymmetricCipher stage;
  stage.Setup(out, EVP_aes_256_cbc(), UText(kKey), UText(kIV), CipherDirection::Encrypt);
  // The second round reuses the stage without another Setup. It gives the same bytes only if Begin
  // goes back to the original IV; chaining left over from round 0 would change the output from the
  // first block on.
  for (int round = 0; round < 2; ++round) {
    // RecordingReceiver appends, and its Begin just counts, so the text must be emptied by hand
    // between rounds.
    out.text.clear();
    stage.Begin();
    for (std::size_t at = 0; at < plain.size(); at += 1000)
      stage.Receive(UText(plain.data() + at, std::min<std::size_t>(1000, plain.size() - at)));
    stage.End();
    EXPECT_EQ(out.text, OpenSSLEnc(plain, "-e")) << round;
  }
  EXPECT_EQ(out.begins, 2);
  EXPECT_EQ(out.ends, 2);
}

TEST(SymmetricCipher, AnotherKeyOrACutBlockFailsAtTheEnd) {
  const std::string plain = "protected value";
  // "protected value" is 15 bytes, so this is a single block under another key. Decrypting it with
  // kKey gives bytes whose padding does not check out.
  const std::string encrypted = OpenSSLEnc(plain, "-e", TestPeer::Bytes(32, 9));
  // 40 plain bytes encrypt to 48; cutting them back to 40 leaves two whole blocks and half of a
  // third.
  const std::string cut = OpenSSLEnc(TestPeer::Bytes(40, 4), "-e").substr(0, 40);
  for (const std::string& input : {encrypted, cut}) {
    RecordingReceiver out;
    SymmetricCipher stage;
    stage.Setup(out, EVP_aes_256_cbc(), UText(kKey), UText(kIV), CipherDirection::Decrypt);
    stage.Begin();
    stage.Receive(UText(input));
    // Receive has to accept both inputs, because padding and block completeness can be judged only
    // once the stream is over. The failure therefore belongs to End.
    EXPECT_THROW(stage.End(), FlushBIOFailed);
    // The receiver gets no End when the final step fails, so it can tell a broken stream from a
    // finished one.
    EXPECT_EQ(out.ends, 0);
  }
}

TEST(SymmetricCipher, ReceiverFailuresPassThroughUnchanged) {
  RecordingReceiver out;
  out.failAfter = 16;
  SymmetricCipher stage;
  stage.Setup(out, EVP_aes_256_cbc(), UText(kKey), UText(kIV), CipherDirection::Encrypt);
  stage.Begin();
  const std::string plain = TestPeer::Bytes(100, 5);
  // Six whole blocks, 96 bytes, are ready during Receive, well over the limit of 16. The
  // receiver's own exception must come out through the stage and the OpenSSL calls it makes.
  EXPECT_THROW(stage.Receive(UText(plain)), std::runtime_error);
}

TEST(SymmetricCipher, RefusesKeysAndIVsOfOtherLengths) {
  RecordingReceiver out;
  SymmetricCipher stage;
  // The key is one byte short here and the IV one byte long below; both are reported with the same
  // exception type.
  EXPECT_THROW(stage.Setup(out, EVP_aes_256_cbc(), UText(kKey.substr(0, 31)), UText(kIV), CipherDirection::Encrypt),
               CipherKeyLengthMismatch);
  EXPECT_THROW(stage.Setup(out, EVP_aes_256_cbc(), UText(kKey), UText(kIV + "x"), CipherDirection::Encrypt),
               CipherKeyLengthMismatch);
}

TEST(SymmetricCipher, RandomParametersHaveTheCipherLengthsAndRoundTrip) {
  CipherParameters first, second;
  FillRandomForCipher(first, EVP_aes_256_cbc());
  FillRandomForCipher(second, EVP_aes_256_cbc());
  EXPECT_EQ(first.key.size(), 32u);
  EXPECT_EQ(first.iv.size(), 16u);
  EXPECT_NE(first.key, second.key);
  const std::string plain = TestPeer::Bytes(77, 8);
  EXPECT_EQ(Text(DecryptWithParameters(UText(Text(EncryptWithParameters(UText(plain), first))), first)), plain);
}

// Builds a transform from its leading bytes, written as numbers, followed by `extra` filler bytes
// that stand for the IV, the key or whatever follows the transform.
std::string Transform(std::initializer_list<int> head, std::size_t extra = 0) {
  std::string bytes;
  for (int b : head) bytes += static_cast<char>(b);
  return bytes + TestPeer::Bytes(extra, 6);
}

TEST(AgentTransform, ParsesEachFormAndNamesEachFault) {
  // The form is a version byte 0, a type byte, and for type 2 a further 16 bytes of IV and 32 of
  // key. So 48 extra bytes are just enough, 47 are too short, and 50 leave 2 unread. In the rows
  // with a failure, `type` and `left` are placeholders that the loop does not look at.
  const struct {
    std::string bytes;
    AgentTransformType type;
    const char* failure;  // null when the transform reads
    std::size_t left;
  } cases[] = {
      {Transform({0, 0}), AgentTransformType::None, nullptr, 0},
      {Transform({0, 1}, 3), AgentTransformType::Compressed, nullptr, 3},
      {Transform({0, 2}, 48), AgentTransformType::Encrypted, nullptr, 0},
      {Transform({0, 2}, 50), AgentTransformType::Encrypted, nullptr, 2},
      {Transform({0, 2}, 47), {}, "Invalid agent-transform (encryption key size is too short)", 0},
      {Transform({}), {}, "Invalid agent-transform (incompatible version)", 0},
      {Transform({1, 0}), {}, "Invalid agent-transform (incompatible version)", 0},
      {Transform({0}), {}, "Invalid agent-transform (type is missing)", 0},
      {Transform({0, 3}), {}, "Invalid agent-transform (unknown type)", 0},
  };
  for (const auto& c : cases) {
    // The parser moves this reader past what it consumed, which is how `left` can be checked
    // afterwards.
    UText reader(c.bytes);
    if (c.failure) {
      try {
        ParseAgentTransform(reader);
        ADD_FAILURE() << "read " << TestPeer::Hex(c.bytes);
      } catch (const InvalidSTDFileTransform& failure) {
        EXPECT_EQ(failure.GetMessage().View(), c.failure);
      }
      continue;
    }
    const SymmetricCipherSpec spec = ParseAgentTransform(reader);
    EXPECT_EQ(spec.type, c.type) << TestPeer::Hex(c.bytes);
    EXPECT_EQ(reader.Length(), c.left) << TestPeer::Hex(c.bytes);
    if (c.type == AgentTransformType::Encrypted) {
      // The IV comes before the key: bytes 2 to 17 are the IV and bytes 18 to 49 the key.
      EXPECT_EQ(std::string(spec.iv.begin(), spec.iv.end()), c.bytes.substr(2, 16));
      EXPECT_EQ(std::string(spec.key.begin(), spec.key.end()), c.bytes.substr(18, 32));
    }
  }
}

TEST(AgentTransform, BinaryFormReadsBackToTheSameSpec) {
  // MakeEncryptedSpec takes the IV first and the key second, the reverse of
  // SymmetricCipher::Setup.
  const SymmetricCipherSpec specs[] = {MakeNoTransformSpec(), MakeCompressedSpec(),
                                       MakeEncryptedSpec(UText(kIV), UText(kKey))};
  // Two header bytes for the plain forms, and 2 + 16 + 32 = 50 for the encrypted one.
  const std::size_t lengths[] = {2, 2, 50};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string bytes = FormatThroughStringReceiver(specs[i]);
    EXPECT_EQ(bytes.size(), lengths[i]);
    UText reader(bytes);
    EXPECT_EQ(ParseAgentTransform(reader), specs[i]);
    EXPECT_TRUE(reader.IsEmpty());
  }
}

TEST(AgentTransform, ConfigureChoosesTheReadingStage) {
  const std::string plain = "a site file's bytes";
  RecordingReceiver out;
  RecordingReceiver unused;
  // The remover starts out aimed at `unused`. Configure has to redirect it to `out`, which the
  // final check on `unused.begins` confirms.
  CompressionRemover remover(unused, 1 << 20);
  SymmetricCipher cipher;
  TransformReadingStages stages{remover, cipher};

  // With no transform there is nothing to undo, so the caller is given the destination itself and
  // feeds it directly.
  EXPECT_EQ(&SymmetricCipher::Configure(stages, out, MakeNoTransformSpec()), &out);
  EXPECT_EQ(&SymmetricCipher::Configure(stages, out, MakeCompressedSpec()), &remover);
  // The text is not compressed data, and the remover is expected to hand it on unchanged.
  DataReceiver::ReceiveWhole(remover, UText(plain));
  EXPECT_EQ(out.text, plain);

  out.text.clear();
  DataReceiver& decrypting = SymmetricCipher::Configure(stages, out, MakeEncryptedSpec(UText(kIV), UText(kKey)));
  EXPECT_EQ(&decrypting, &cipher);
  DataReceiver::ReceiveWhole(decrypting, UText(OpenSSLEnc(plain, "-e")));
  EXPECT_EQ(out.text, plain);
  EXPECT_EQ(unused.begins, 0);
}

}  // namespace
