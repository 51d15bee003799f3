/*
 * Encrypts a stream of unknown length into a PKCS#7 enveloped-data structure, behind a marker. The
 * library builds the recipient infos and runs the cipher, while the structure around them is
 * written here by hand in indefinite-length form, so nothing waits for the total size. Plain bytes
 * go from the file writer to the encryptor's BIO chain, and the ciphertext comes out through the
 * string encoder, which cuts it into pieces, and the appender. The recipient must be set before
 * Begin, and End must follow to close the structure.
 */
#include "crypto/encrypted_file_writer.h"

#include <algorithm>
#include <cstring>

#include <openssl/asn1t.h>

// The SET OF RecipientInfo of an enveloped-data structure, as an item of its own so the set
// can be encoded apart from the structure.
DECLARE_ASN1_ITEM(PKCS7_RECIP_INFOStack)
ASN1_ITEM_TEMPLATE(PKCS7_RECIP_INFOStack) =
    ASN1_EX_TEMPLATE_TYPE(ASN1_TFLG_SET_OF, 0, PKCS7_RECIP_INFOStack, PKCS7_RECIP_INFO)
ASN1_ITEM_TEMPLATE_END(PKCS7_RECIP_INFOStack)

namespace {

// The length octet 80 is the indefinite form, so each such header written needs its own
// end-of-contents pair later.
constexpr unsigned char kIndefiniteSequence[] = {0x30, 0x80};
constexpr unsigned char kIndefiniteExplicitZero[] = {0xA0, 0x80};
constexpr unsigned char kEndOfContents[] = {0x00, 0x00};

UText Bytes(const unsigned char* bytes, std::size_t length) {
  return UText(reinterpret_cast<const char*>(bytes), length);
}

template <std::size_t N>
UText Bytes(const unsigned char (&bytes)[N]) {
  return Bytes(bytes, N);
}

// Sizes first, then encodes into exactly that many bytes.
template <typename Encode>
std::vector<unsigned char> EncodeWith(Encode encode) {
  const int length = encode(nullptr);
  if (length < 1) throw ASN1Encode_Failed();
  std::vector<unsigned char> bytes(static_cast<std::size_t>(length));
  // The encoder moves the pointer it is given past the output, so it gets a copy.
  unsigned char* at = bytes.data();
  const int written = encode(&at);
  if (written <= 0 || written > length) throw ASN1Encode_Failed();
  bytes.resize(static_cast<std::size_t>(written));
  return bytes;
}

std::vector<unsigned char> EncodeItem(const void* value, const ASN1_ITEM* item) {
  return EncodeWith([&](unsigned char** out) {
    return ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(const_cast<void*>(value)), out, item);
  });
}

}  // namespace

std::vector<unsigned char> EncodeASN1Object(const ASN1_OBJECT* object) {
  return EncodeWith([&](unsigned char** out) { return i2d_ASN1_OBJECT(object, out); });
}

std::vector<unsigned char> EncodeASN1Integer(const ASN1_INTEGER* integer) {
  return EncodeItem(integer, ASN1_ITEM_rptr(ASN1_INTEGER));
}

std::vector<unsigned char> EncodeRecipientInfos(const STACK_OF(PKCS7_RECIP_INFO) * recipients) {
  return EncodeItem(recipients, ASN1_ITEM_rptr(PKCS7_RECIP_INFOStack));
}

std::vector<unsigned char> EncodeX509Algor(const X509_ALGOR* algorithm) {
  return EncodeItem(algorithm, ASN1_ITEM_rptr(X509_ALGOR));
}

void ASN1IndefiniteStringEncoder::Begin() {
  buffered_ = 0;
  receiver_->Begin();
  // The encrypted content is an implicitly tagged [0], so these two bytes stand in for the octet
  // string's own header and the pieces follow inside as ordinary octet strings.
  receiver_->Receive(Bytes(kIndefiniteExplicitZero));
}

void ASN1IndefiniteStringEncoder::Receive(UText bytes) {
  const char* at = bytes.begin;
  while (at != bytes.end) {
    const std::size_t take = std::min<std::size_t>(kPieceSize - buffered_, static_cast<std::size_t>(bytes.end - at));
    std::memcpy(buffer_ + buffered_, at, take);
    buffered_ += take;
    at += take;
    if (buffered_ == kPieceSize) Flush();
  }
}

void ASN1IndefiniteStringEncoder::Flush() {
  // Keeps End from adding an empty string when the data stopped exactly at a piece boundary.
  if (buffered_ == 0) return;
  // 04 and the piece's DER length: short form below 128, else 81 or 82 and the bytes.
  unsigned char header[4] = {0x04};
  std::size_t headerLength = 1;
  if (buffered_ < 128) {
    header[headerLength++] = static_cast<unsigned char>(buffered_);
  } else if (buffered_ < 256) {
    header[headerLength++] = 0x81;
    header[headerLength++] = static_cast<unsigned char>(buffered_);
  } else {
    // A piece of 1000 bytes (0x03E8) gets the header 04 82 03 E8, one of 200 gets 04 81 C8. Two
    // length bytes are the most written here, so kPieceSize must not exceed 65535.
    header[headerLength++] = 0x82;
    header[headerLength++] = static_cast<unsigned char>(buffered_ >> 8);
    header[headerLength++] = static_cast<unsigned char>(buffered_ & 0xFF);
  }
  receiver_->Receive(Bytes(header, headerLength));
  receiver_->Receive(Bytes(buffer_, buffered_));
  buffered_ = 0;
}

void ASN1IndefiniteStringEncoder::End() {
  Flush();
  receiver_->Receive(Bytes(kEndOfContents));
  receiver_->End();
}

void PKCS7Encryptor::Set(DataReceiver& output, const STACK_OF(X509) * recipients, const EVP_CIPHER* cipher) {
  output_ = &output;
  recipients_ = recipients;
  cipher_ = cipher;
}

void PKCS7Encryptor::Write(const std::vector<unsigned char>& bytes) {
  output_->Receive(Bytes(bytes.data(), bytes.size()));
}

void PKCS7Encryptor::Begin() {
  p7_ = NewPKCS7();
  // The type comes first because setting it allocates the enveloped part that the cipher and
  // recipients are stored in.
  PKCS7SetType(p7_.get(), NID_pkcs7_enveloped);
  PKCS7SetCipher(p7_.get(), cipher_);
  PKCS7AddRecipients(p7_.get(), recipients_);
  appender_.SetReceiver(*output_);
  encoder_.SetReceiver(appender_);
  chain_ = PKCS7DataInit(p7_.get(), encoder_);

  // Made only now: the recipient infos and the algorithm's IV are filled by the data init.
  const PKCS7_ENVELOPE* envelope = p7_->d.enveloped;
  output_->Begin();
  output_->Receive(Bytes(kIndefiniteSequence));
  Write(EncodeASN1Object(p7_->type));
  output_->Receive(Bytes(kIndefiniteExplicitZero));
  output_->Receive(Bytes(kIndefiniteSequence));
  Write(EncodeASN1Integer(envelope->version));
  Write(EncodeRecipientInfos(envelope->recipientinfo));
  output_->Receive(Bytes(kIndefiniteSequence));
  Write(EncodeASN1Object(envelope->enc_data->content_type));
  Write(EncodeX509Algor(envelope->enc_data->algorithm));
  // Last, since the encoder's opening header must directly follow the algorithm.
  encoder_.Begin();
}

void PKCS7Encryptor::Receive(UText bytes) { BIOWriteAll(chain_.get(), bytes); }

void PKCS7Encryptor::End() {
  // The flush makes the cipher emit its final block, which must reach the encoder before that
  // closes the content.
  BIOFlush(chain_.get());
  encoder_.End();
  // Closes the four headers Begin wrote itself, innermost first: the encrypted-content sequence,
  // the enveloped-data sequence, the explicit [0] and the outer sequence. The encoder's End has
  // closed the fifth.
  for (int i = 0; i < 4; ++i) output_->Receive(Bytes(kEndOfContents));
  output_->End();
}

void EncryptedFileWriter::SetRecipient(DataReceiver& output, X509* recipient, const EVP_CIPHER* cipher) {
  output_ = &output;
  OwnedX509Stack recipients = NewX509Stack();
  X509Stack::Push(recipients.get(), recipient);
  // The encryptor keeps only a raw pointer to the stack, so this member must hold it until
  // encryption has begun, and Set must come after the move that replaces an earlier one.
  recipients_ = std::move(recipients);
  appender_.SetReceiver(output);
  encryptor_.Set(appender_, recipients_.get(), cipher);
}

void EncryptedFileWriter::Begin() {
  // The output is begun here because the marker has to precede the envelope.
  output_->Begin();
  output_->Receive(UText(kMarker, sizeof kMarker));
  encryptor_.Begin();
}

void EncryptedFileWriter::Receive(UText bytes) { encryptor_.Receive(bytes); }

void EncryptedFileWriter::End() {
  encryptor_.End();
  output_->End();
}
