// Percent forms of strings and binary strings. A string is escaped in the local encoding and
// keeps every printable ASCII byte but "%"; a binary string keeps only the unreserved URL
// bytes. Decoding never fails: a text it cannot read comes back as it was.
#include "data/url/url_character_sets.h"
#include "data/url/url_coding_filters.h"
#include "data/url/url_encoding.h"
#include "inspectors/general/encoded_text.h"
#include "relevance/types/binary_string.h"
#include "relevance/types/evaluator_adapters.h"
#include "relevance/types/inspector_string.h"
#include "text/charset/client_transcode.h"

namespace {

using namespace EvaluatorAdapters;

std::string EncodeString(UText text) {
  return UrlEncodeWithSet(text, LocalTextEncoding(), URLPrintableSet(), InvalidCharacterAction::Stop)
      .AsUText()
      .ToStdString();
}

std::string EncodeBinary(const binary_string& bytes) { return UrlEncodeToString(bytes.View(), URLCharacterClasses()); }

bool HasNonASCII(UText text) {
  for (const char* p = text.begin; p < text.end; ++p)
    if (static_cast<unsigned char>(*p) >= 0x80) return true;
  return false;
}

std::string Decode(UText text) {
  if (HasNonASCII(text)) return text.ToStdString();
  try {
    const AutoUString<UTF8> bytes = URLDecoder::DecodeAll(text);
    return EncodedBytesToText(bytes.AsUText(), LocalTextEncoding(), InvalidCharacterAction::Stop)
        .AsUText()
        .ToStdString();
  } catch (const DebuggableException&) {
    return text.ToStdString();
  }
}

struct PercentEncodingFile {
  StaticRegistrations<0, 3> r;
  PercentEncodingFile() {
    r.Property("percent encode", "percent encodes", "string", "", "string", Of<&EncodeString>);
    r.Property("percent decode", "percent decodes", "string", "", "string", Of<&Decode>);
    r.Property("percent encode", "percent encodes", "binary_string", "", "string", Of<&EncodeBinary>);
  }
};

const PercentEncodingFile percentEncodingFile;

}  // namespace
