#include "xml/mime/content_type.h"

#include "data/streams/ignore_receivers.h"
#include "platform/memory/ascii_case_filters.h"
#include "xml/mime/digest_names.h"
#include "xml/mime/media_type.h"

namespace {

const CharacterSet& ContentTypeDelimiters() {
  static const CharacterSet set = [] {
    CharacterSet s;
    s.Add('/');
    s.Add('=');
    return s;
  }();
  return set;
}

}  // namespace

void HashAlgorithmReceiver::Begin() {
  name_.Clear();
  if (target_) target_->clear();
}

void HashAlgorithmReceiver::Receive(UText bytes) {
  for (const char* p = bytes.begin; p < bytes.end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == ',') {
      FinishName();
    } else if (c > 32) {
      if (name_.write == name_.end) throw DataOverflow();
      *name_.write++ = static_cast<char>(Ascii::ToLower(c));
    }
  }
}

void HashAlgorithmReceiver::FinishName() {
  if (target_) target_->insert(ParseDigestAlgorithm(name_.Text()));
  name_.Clear();
}

ContentTypeReceiver::ContentTypeReceiver() : StructuredFieldReceiver(&ContentTypeDelimiters()) {
  micalgReader_.SetTarget(micalg_);
}

void ContentTypeReceiver::Reset(std::int32_t code) {
  code_ = code;
  majorType_ = code / 4096;
  token_.Clear();
  boundary_.Clear();
  type_.Clear();
  charset_.Clear();
  protocol_.Clear();
  lastDelimiter_ = ' ';
  micalg_.clear();
}

void ContentTypeReceiver::Delimiter(char c) {
  FinishToken();
  lastDelimiter_ = c;
}

DataReceiver& ContentTypeReceiver::TokenReceiver() {
  switch (lastDelimiter_) {
    case ' ':
    case '/':
    case ';':
      filler_.Bind(token_, Ascii::CaseLoweringFilter::Instance());
      return filler_;
    case '=': return ParameterReceiver(token_.Text());
    default: throw InvalidMIMEData();
  }
}

DataReceiver& ContentTypeReceiver::ParameterReceiver(UText name) {
  if (UTextEquals(name, "boundary")) {
    filler_.Bind(boundary_, BufferFiller::PlainCopy());
  } else if (UTextEquals(name, "type")) {
    filler_.Bind(type_, BufferFiller::PlainCopy());
  } else if (UTextEquals(name, "charset")) {
    filler_.Bind(charset_, Ascii::CaseLoweringFilter::Instance());
  } else if (UTextEquals(name, "micalg")) {
    return micalgReader_;
  } else if (UTextEquals(name, "protocol")) {
    filler_.Bind(protocol_, BufferFiller::PlainCopy());
  } else {
    return IgnoreDataReceiver::Instance();
  }
  return filler_;
}

void ContentTypeReceiver::FinishToken() {
  switch (lastDelimiter_) {
    case ' ': majorType_ = MediaType::Find(token_.Text()); break;
    case '/': code_ = MediaType::FindSubtype(majorType_, token_.Text()); break;
    case ';':
    case '=': break;
    default: throw InvalidMIMEData();
  }
}

UText ContentTypeReceiver::Charset() const { return charset_.IsEmpty() ? UText("iso-8859-1") : charset_.Text(); }
