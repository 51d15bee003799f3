// Base64 of strings: the string's bytes in the content encoding encoded, and Base64 text
// decoded into bytes read back in the content encoding. Decoding skips what is not in the
// alphabet and never fails on its own.
#include "data/codecs/base64.h"
#include "inspectors/general/encoded_text.h"
#include "relevance/types/evaluator_adapters.h"
#include "relevance/types/inspector_string.h"
#include "text/charset/client_transcode.h"

namespace {

using namespace EvaluatorAdapters;

constexpr auto kAction = InvalidCharacterAction::Substitute;

std::string Encode(UText text) {
  return Base64EncodeBytes(TextToEncodedBytes(text, QvfTextEncoding(), kAction).AsUText());
}

std::string Decode(UText text) {
  const std::vector<unsigned char> bytes = Base64DecodeToBytes(text);
  const char* begin = reinterpret_cast<const char*>(bytes.data());
  return EncodedBytesToText(UText(begin, begin + bytes.size()), QvfTextEncoding(), kAction).AsUText().ToStdString();
}

struct Base64File {
  StaticRegistrations<0, 2> r;
  Base64File() {
    r.Property("base64 encode", "base64 encodes", "string", "", "string", Of<&Encode>);
    r.Property("base64 decode", "base64 decodes", "string", "", "string", Of<&Decode>);
  }
};

const Base64File base64File;

}  // namespace
