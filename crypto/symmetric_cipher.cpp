#include "crypto/symmetric_cipher.h"

#include "data/streams/data_feeding.h"
#include "inspectors/general/random_values.h"

namespace {

CipherBytes BytesOf(UText range) {
  const auto* begin = reinterpret_cast<const unsigned char*>(range.begin);
  return CipherBytes(begin, begin + range.Length());
}

UText TextOf(const CipherBytes& bytes) {
  return UText(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

CipherBytes RunCipher(UText input, const CipherParameters& parameters, CipherDirection direction) {
  CipherBytes output;
  VectorAppender appender(output);
  SymmetricCipher stage;
  stage.Setup(appender, parameters.cipher, TextOf(parameters.key), TextOf(parameters.iv), direction);
  DataReceiver::ReceiveWhole(stage, input);
  return output;
}

}  // namespace

SymmetricCipher& SymmetricCipher::Setup(DataReceiver& next, const EVP_CIPHER* cipher, UText key, UText iv,
                                        CipherDirection direction) {
  if (!cipher || key.Length() != static_cast<std::size_t>(EVP_CIPHER_get_key_length(cipher)) ||
      iv.Length() != static_cast<std::size_t>(EVP_CIPHER_get_iv_length(cipher)))
    throw CipherKeyLengthMismatch();
  next_ = &next;
  cipher_ = cipher;
  key_ = BytesOf(key);
  iv_ = BytesOf(iv);
  direction_ = direction;
  forward_.SetTarget(next);
  return *this;
}

void SymmetricCipher::Begin() {
  OwnedBIO writer = NewDataWriterBIO(forward_);
  chain_ = NewBIO(BIO_f_cipher());
  if (BIO_set_cipher(chain_.get(), cipher_, key_.data(), iv_.data(), direction_ == CipherDirection::Encrypt ? 1 : 0) !=
      1)
    throw BIO_set_cipherFailed();
  BIOChain::Push(chain_, writer);
  next_->Begin();
}

void SymmetricCipher::Receive(UText bytes) {
  forward_.Run([&] { BIOWriteAll(chain_.get(), bytes); });
}

void SymmetricCipher::End() {
  forward_.Run([&] { BIOFlush(chain_.get()); });
  next_->End();
}

DataReceiver& SymmetricCipher::Configure(TransformReadingStages stages, DataReceiver& next,
                                         const SymmetricCipherSpec& spec) {
  switch (spec.type) {
    case AgentTransformType::Compressed:
      stages.remover.SetReceiver(next);
      return stages.remover;
    case AgentTransformType::Encrypted:
      return stages.cipher.Setup(next, EVP_aes_256_cbc(), TextOf(spec.key), TextOf(spec.iv), CipherDirection::Decrypt);
    case AgentTransformType::None:
      break;
  }
  return next;
}

void FillRandomForCipher(CipherParameters& parameters, const EVP_CIPHER* cipher) {
  parameters.cipher = cipher;
  parameters.key = RandomBytes(EVP_CIPHER_get_key_length(cipher));
  parameters.iv = RandomBytes(EVP_CIPHER_get_iv_length(cipher));
}

CipherBytes EncryptWithParameters(UText plain, const CipherParameters& parameters) {
  return RunCipher(plain, parameters, CipherDirection::Encrypt);
}

CipherBytes DecryptWithParameters(UText encrypted, const CipherParameters& parameters) {
  return RunCipher(encrypted, parameters, CipherDirection::Decrypt);
}

SymmetricCipherSpec MakeNoTransformSpec() { return {}; }

SymmetricCipherSpec MakeCompressedSpec() { return {AgentTransformType::Compressed, {}, {}}; }

SymmetricCipherSpec MakeEncryptedSpec(UText iv, UText key) {
  return {AgentTransformType::Encrypted, BytesOf(iv), BytesOf(key)};
}

std::string FormatThroughStringReceiver(const SymmetricCipherSpec& spec) {
  std::string bytes;
  StringReceiver receiver(bytes);
  const char head[2] = {0, static_cast<char>(spec.type)};
  receiver.Receive(UText(head, 2));
  if (spec.type == AgentTransformType::Encrypted) {
    receiver.Receive(TextOf(spec.iv));
    receiver.Receive(TextOf(spec.key));
  }
  return bytes;
}

SymmetricCipherSpec ParseAgentTransform(UText& reader) {
  if (reader.IsEmpty() || *reader.begin != 0)
    throw InvalidSTDFileTransform(UText("Invalid agent-transform (incompatible version)"));
  ++reader.begin;
  if (reader.IsEmpty()) throw InvalidSTDFileTransform(UText("Invalid agent-transform (type is missing)"));
  const auto type = static_cast<unsigned char>(*reader.begin++);
  switch (type) {
    case static_cast<unsigned char>(AgentTransformType::None):
      return MakeNoTransformSpec();
    case static_cast<unsigned char>(AgentTransformType::Compressed):
      return MakeCompressedSpec();
    case static_cast<unsigned char>(AgentTransformType::Encrypted): {
      const EVP_CIPHER* cipher = EVP_aes_256_cbc();
      const auto ivLength = static_cast<std::size_t>(EVP_CIPHER_get_iv_length(cipher));
      const auto keyLength = static_cast<std::size_t>(EVP_CIPHER_get_key_length(cipher));
      if (reader.Length() < ivLength + keyLength)
        throw InvalidSTDFileTransform(UText("Invalid agent-transform (encryption key size is too short)"));
      const UText iv(reader.begin, ivLength);
      const UText key(reader.begin + ivLength, keyLength);
      reader.begin += ivLength + keyLength;
      return MakeEncryptedSpec(iv, key);
    }
    default:
      throw InvalidSTDFileTransform(UText("Invalid agent-transform (unknown type)"));
  }
}

bool AlwaysTrueHook(const FileLocation&, int) { return true; }
