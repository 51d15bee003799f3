// Parameter lines are read strictly from both ends: the final double quote closes the value,
// so quotes inside a value need no escaping. Secure values pass through the same decrypting
// chain as the encrypted files of a site (cipher, compression remover, inflater).
#include "actions/script/action_parameter_table.h"

#include <limits>

#include "crypto/compression_remover.h"
#include "crypto/zlib_filter.h"
#include "data/codecs/base64.h"
#include "data/streams/data_feeding.h"
#include "data/url/url_encoding.h"
#include "platform/ascii.h"
#include "text/charset/charset_strings.h"
#include "text/charset/client_transcode.h"
#include "text/charset/text_encoding.h"

namespace {

struct ActionTranscoders {
  TextTranscoder utf8ToLocal = nullptr;
  TextTranscoder utf8ToContent = nullptr;
  TextTranscoder contentToUTF8 = nullptr;
};

ActionTranscoders& Transcoders() {
  static ActionTranscoders transcoders;
  return transcoders;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

int HexHalf(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

constexpr UText kSecureOpening{std::string_view("secure \"")};

// The parts of a parameter line, as ranges of it.
struct ParameterLine {
  UText name;
  UText value;
  bool secure = false;
};

bool SplitParameterLine(UText line, ParameterLine& parts) {
  const char* begin = line.begin;
  const char* end = line.end;
  while (end > begin && (end[-1] == '\t' || end[-1] == '\n' || end[-1] == '\r' || end[-1] == ' ')) --end;
  if (end == begin || end[-1] != '"') return false;
  const char* const finalQuote = end - 1;
  while (begin < end && IsBlank(*begin)) ++begin;
  if (begin == end || *begin != '"') return false;

  const char* nameBegin = begin + 1;
  const char* nameEnd = nameBegin;
  while (nameEnd < end && *nameEnd != '"') {
    if (*nameEnd == '=') return false;
    ++nameEnd;
  }
  // A line ending inside the name, or an empty name.
  if (nameEnd >= finalQuote || nameEnd == nameBegin) return false;

  const char* at = nameEnd + 1;
  while (at < end && IsBlank(*at)) ++at;
  if (at == end || *at != '=') return false;
  ++at;
  while (at < end && IsBlank(*at)) ++at;
  const std::size_t left = static_cast<std::size_t>(end - at);
  if (left >= kSecureOpening.Length() && UTextEqualsIgnoringCase(UText(at, kSecureOpening.Length()), kSecureOpening)) {
    parts.secure = true;
    at += kSecureOpening.Length() - 1;
  } else if (at == end || *at != '"') {
    return false;
  }
  // `at` is the value's opening quote, which must not be the final one.
  if (at >= finalQuote) return false;
  parts.name = UText(nameBegin, nameEnd);
  parts.value = UText(at + 1, finalQuote);
  return true;
}

// The "%XX" escapes of `text` as bytes; false for a "%" with fewer than two bytes after it.
bool DecodeEscapes(const std::string& text, std::string& bytes) {
  bytes.clear();
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '%') {
      bytes += text[at];
      continue;
    }
    if (text.size() - at < 3) return false;
    bytes += static_cast<char>(HexHalf(text[at + 1]) << 4 | HexHalf(text[at + 2]));
    at += 2;
  }
  return true;
}

// Bytes of the content character set as UTF-8; raises the conversion's CharacterSetResult.
std::string ContentBytesToUTF8(const std::string& bytes) {
  TextEncoding content(QvfTextEncodingName(), InvalidCharacterAction::Stop);
  UTF8String text;
  const CharacterSetResult result = content.ToUTF8(UText(bytes), text);
  if (!result.IsSuccess()) throw result;
  return text.AsUText().ToStdString();
}

std::string DecryptValue(const std::string& value, const SymmetricCipherSpec& spec) {
  const std::vector<unsigned char> encrypted = Base64DecodeToBytes(UText(value));
  std::string content;
  StringReceiver collect(content);
  ZlibDecompressingDataMaker inflater(std::numeric_limits<std::uint64_t>::max());
  inflater.SetReceiver(collect);
  CompressionRemover remover(inflater, std::numeric_limits<std::uint64_t>::max());
  SymmetricCipher cipher;
  DataReceiver& head = SymmetricCipher::Configure({remover, cipher}, remover, spec);
  DataReceiver::ReceiveWhole(head, UText(reinterpret_cast<const char*>(encrypted.data()), encrypted.size()));

  const TextTranscoder toUTF8 = Transcoders().contentToUTF8;
  std::string plain;
  if (!toUTF8 || !toUTF8(UText(content), plain, UText("ActionParameterTable::DecryptSecureActionParameters")))
    throw ActionParameterDecryptionFailure();
  return plain;
}

}  // namespace

void SetActionCallbacks(TextTranscoder utf8ToLocal, TextTranscoder utf8ToContent, TextTranscoder contentToUTF8) {
  Transcoders() = {utf8ToLocal, utf8ToContent, contentToUTF8};
}

TextTranscoder ActionLocalTranscoder() { return Transcoders().utf8ToLocal; }
TextTranscoder ActionContentToUTF8Transcoder() { return Transcoders().contentToUTF8; }

ActionParameterAddResult ActionParameterTable::Add(UText line, bool decodeValue) {
  ParameterLine parts;
  if (!SplitParameterLine(line, parts)) return ActionParameterAddResult::NotAParameterLine;
  std::string name = UrlDecodeToString(parts.name);
  if (Find(UText(name))) return ActionParameterAddResult::NameExists;

  std::string value = parts.value.ToStdString();
  if (decodeValue && value.find('%') != std::string::npos) {
    const TextTranscoder toContent = Transcoders().utf8ToContent;
    std::string content;
    if (!toContent || !toContent(UText(value), content, UText("ActionParameterTable::Add")))
      return ActionParameterAddResult::TranscodingFailed;
    std::string bytes;
    if (!DecodeEscapes(content, bytes)) return ActionParameterAddResult::NotAParameterLine;
    value = ContentBytesToUTF8(bytes);
  }
  parameters_.push_back({std::move(name), std::move(value), parts.secure});
  return ActionParameterAddResult::Added;
}

const ActionParameter* ActionParameterTable::Find(UText name) const {
  for (const ActionParameter& parameter : parameters_) {
    if (UTextEqualsIgnoringCase(UText(parameter.name), name)) return &parameter;
  }
  return nullptr;
}

bool ActionParameterTable::Lookup(UText name, UText& value, bool& secure) const {
  const ActionParameter* parameter = Find(name);
  if (!parameter) return false;
  value = UText(parameter->value);
  secure = parameter->secure;
  return true;
}

bool ActionParameterTable::HasSecure() const {
  for (const ActionParameter& parameter : parameters_) {
    if (parameter.secure) return true;
  }
  return false;
}

void ActionParameterTable::TruncateToMark() {
  while (parameters_.size() > mark_) parameters_.pop_back();
}

void ActionParameterTable::Assign(const ActionParameterTable& other) {
  if (this == &other) return;
  parameters_.clear();
  for (const ActionParameter& parameter : other.parameters_) parameters_.push_back(parameter);
  mark_ = std::min(mark_, parameters_.size());
}

void ActionParameterTable::DecryptSecureActionParameters(const SymmetricCipherSpec& cipherSpec) {
  if (decryption_ == ActionParameterDecryption::Decrypted) return;
  if (decryption_ == ActionParameterDecryption::Started) throw ActionParameterDecryptionFailure();
  decryption_ = ActionParameterDecryption::Started;
  if (cipherSpec.type != AgentTransformType::Encrypted) throw ActionParameterDecryptionFailure();
  for (ActionParameter& parameter : parameters_) {
    if (!parameter.secure) continue;
    try {
      parameter.value = DecryptValue(parameter.value, cipherSpec);
    } catch (...) {
      // The key material is never shown: every cause reads the same.
      throw ActionParameterDecryptionFailure();
    }
  }
  decryption_ = ActionParameterDecryption::Decrypted;
}
