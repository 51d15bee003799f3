// The parser's states. Each consumes zero or more bytes of the piece under the cursor; one
// that consumes nothing always changes the current state, so the loop always advances.
#include "data/json/json_parser.h"

#include <cmath>
#include <cstring>

#include "data/numerals/float_text.h"
#include "data/numerals/numerals.h"

namespace {

constexpr char kTrue[] = "true";
constexpr char kFalse[] = "false";
constexpr char kNull[] = "null";
constexpr char kSecondEscape[] = "\\u";

bool IsBlank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsHigh(std::uint16_t unit) { return (unit & 0xFC00) == 0xD800; }
bool IsLow(std::uint16_t unit) { return (unit & 0xFC00) == 0xDC00; }

}  // namespace

JSONParser::JSONParser() : state_(&JSONParser::ByteOrderMarkState), transcoder_(unitText_) {}

void JSONParser::Begin(const UTF8&) {
  stack_.clear();
  Push(&JSONParser::ValueState);
  markCount_ = 0;
  depth_ = 0;
  state_ = &JSONParser::ByteOrderMarkState;
  receiver_->BeginDocument();
}

void JSONParser::Receive(UText piece) { Run(piece.begin, piece.end); }

void JSONParser::Run(const char* p, const char* end) {
  while (p < end) (this->*state_)(p, end);
}

void JSONParser::End() {
  if (state_ == &JSONParser::ByteOrderMarkState) {
    state_ = &JSONParser::SkipBlanksState;
    const char* held = reinterpret_cast<const char*>(mark_);
    Run(held, held + markCount_);
  }
  if (!stack_.empty()) throw InvalidJSON();
  if (state_ == &JSONParser::DigitsState || state_ == &JSONParser::AfterIntegerState ||
      state_ == &JSONParser::AfterFractionState) {
    ParseNumber();
    state_ = &JSONParser::SkipBlanksState;
  }
  if (state_ != &JSONParser::SkipBlanksState) throw InvalidJSON();
  receiver_->EndDocument();
}

void JSONParser::ByteOrderMarkState(const char*& p, const char* end) {
  while (markCount_ < 3 && p < end) mark_[markCount_++] = static_cast<unsigned char>(*p++);
  if (markCount_ < 3) return;
  state_ = &JSONParser::SkipBlanksState;
  if (mark_[0] == 0xEF && mark_[1] == 0xBB && mark_[2] == 0xBF) return;
  // Not a mark: the held bytes are the document's first bytes. They are copied out first,
  // since nothing refills the mark buffer before the next Begin.
  char held[3];
  std::memcpy(held, mark_, 3);
  Run(held, held + 3);
}

void JSONParser::SkipBlanksState(const char*& p, const char* end) {
  while (p < end && IsBlank(*p)) ++p;
  if (p == end) return;
  if (stack_.empty()) throw InvalidJSON();
  state_ = stack_.back();
  stack_.pop_back();
}

void JSONParser::ValueState(const char*& p, const char*) {
  const char c = *p;
  switch (c) {
    case '"':
      ++p;
      receiver_->BeginString();
      key_ = false;
      state_ = &JSONParser::StringBodyState;
      return;
    case '[':
      ++p;
      OpenContainer();
      receiver_->BeginArray();
      Push(&JSONParser::ArrayFirstState);
      state_ = &JSONParser::SkipBlanksState;
      return;
    case '{':
      ++p;
      OpenContainer();
      receiver_->BeginObject();
      Push(&JSONParser::ObjectFirstState);
      state_ = &JSONParser::SkipBlanksState;
      return;
    case 't':
      StartLiteral(kTrue);
      return;
    case 'f':
      StartLiteral(kFalse);
      return;
    case 'n':
      StartLiteral(kNull);
      return;
    default:
      if (c == '-' || IsDigit(c)) {
        numberLength_ = 0;
        state_ = &JSONParser::NumberSignState;
        return;
      }
      throw InvalidJSON();
  }
}

void JSONParser::OpenContainer() {
  if (++depth_ > kMaxDepth) throw InvalidJSON();
}

void JSONParser::CloseContainer() { --depth_; }

void JSONParser::StartLiteral(const char* literal) {
  literal_ = literal;
  literalStart_ = literal;
  state_ = &JSONParser::LiteralState;
}

void JSONParser::LiteralState(const char*& p, const char* end) {
  while (p < end && *literal_ != '\0') {
    if (*p != *literal_) throw InvalidJSON();
    ++p;
    ++literal_;
  }
  if (*literal_ != '\0') return;
  if (literalStart_ == kTrue) {
    receiver_->ReceiveBool(true);
  } else if (literalStart_ == kFalse) {
    receiver_->ReceiveBool(false);
  } else {
    receiver_->ReceiveNull();
  }
  state_ = &JSONParser::SkipBlanksState;
}

void JSONParser::BeginMember() {
  Push(&JSONParser::ObjectNextState);
  Push(&JSONParser::ValueState);
  Push(&JSONParser::ColonState);
  Push(&JSONParser::KeyQuoteState);
  receiver_->BeginKey();
  key_ = true;
}

void JSONParser::ObjectFirstState(const char*& p, const char*) {
  if (*p == '}') {
    ++p;
    CloseContainer();
    receiver_->EndObject();
  } else {
    BeginMember();
  }
  state_ = &JSONParser::SkipBlanksState;
}

void JSONParser::ObjectNextState(const char*& p, const char*) {
  if (*p == ',') {
    ++p;
    BeginMember();
  } else if (*p == '}') {
    ++p;
    CloseContainer();
    receiver_->EndObject();
  } else {
    throw InvalidJSON();
  }
  state_ = &JSONParser::SkipBlanksState;
}

void JSONParser::KeyQuoteState(const char*& p, const char*) {
  if (*p != '"') throw InvalidJSON();
  ++p;
  state_ = &JSONParser::StringBodyState;
}

void JSONParser::ColonState(const char*& p, const char*) {
  if (*p != ':') throw InvalidJSON();
  ++p;
  state_ = &JSONParser::SkipBlanksState;
}

void JSONParser::ArrayFirstState(const char*& p, const char*) {
  if (*p == ']') {
    ++p;
    CloseContainer();
    receiver_->EndArray();
  } else {
    Push(&JSONParser::ArrayNextState);
    Push(&JSONParser::ValueState);
  }
  state_ = &JSONParser::SkipBlanksState;
}

void JSONParser::ArrayNextState(const char*& p, const char*) {
  if (*p == ',') {
    ++p;
    Push(&JSONParser::ArrayNextState);
    Push(&JSONParser::ValueState);
  } else if (*p == ']') {
    ++p;
    CloseContainer();
    receiver_->EndArray();
  } else {
    throw InvalidJSON();
  }
  state_ = &JSONParser::SkipBlanksState;
}

void JSONParser::StringBodyState(const char*& p, const char* end) {
  const char* run = p;
  while (p < end && *p != '"' && *p != '\\') ++p;
  if (p > run) receiver_->ReceiveText(UText(run, p));
  if (p == end) return;
  if (*p++ == '"') {
    if (key_) {
      receiver_->EndKey();
    } else {
      receiver_->EndString();
    }
    state_ = &JSONParser::SkipBlanksState;
  } else {
    state_ = &JSONParser::EscapeState;
  }
}

void JSONParser::EscapeState(const char*& p, const char*) {
  char decoded;
  switch (*p) {
    case '"': decoded = '"'; break;
    case '/': decoded = '/'; break;
    case '\\': decoded = '\\'; break;
    case 'b': decoded = '\b'; break;
    case 'f': decoded = '\f'; break;
    case 'n': decoded = '\n'; break;
    case 'r': decoded = '\r'; break;
    case 't': decoded = '\t'; break;
    case 'u':
      ++p;
      units_[0] = units_[1] = 0;
      unitIndex_ = 0;
      hexDigits_ = 0;
      state_ = &JSONParser::UnicodeDigitsState;
      return;
    default:
      throw InvalidJSON();
  }
  ++p;
  receiver_->ReceiveText(UText(&decoded, 1));
  state_ = &JSONParser::StringBodyState;
}

void JSONParser::UnicodeDigitsState(const char*& p, const char* end) {
  while (p < end && hexDigits_ < 4) {
    const int value = CheckedHexDigitValue(*p);
    if (value < 0) throw InvalidJSON();
    ++p;
    units_[unitIndex_] = static_cast<char16_t>(units_[unitIndex_] * 16 + value);
    ++hexDigits_;
  }
  if (hexDigits_ < 4) return;
  const std::uint16_t unit = units_[unitIndex_];
  if (unitIndex_ == 0) {
    if (IsLow(unit)) throw InvalidJSON();
    if (IsHigh(unit)) {
      literal_ = kSecondEscape;
      unitIndex_ = 1;
      units_[1] = 0;
      hexDigits_ = 0;
      state_ = &JSONParser::SecondEscapeState;
      return;
    }
  } else if (!IsLow(unit)) {
    throw InvalidJSON();
  }
  SendUnits();
  state_ = &JSONParser::StringBodyState;
}

void JSONParser::SecondEscapeState(const char*& p, const char* end) {
  while (p < end && *literal_ != '\0') {
    if (*p != *literal_) throw InvalidJSON();
    ++p;
    ++literal_;
  }
  if (*literal_ == '\0') state_ = &JSONParser::UnicodeDigitsState;
}

void JSONParser::SendUnits() {
  UTextReceiver<UTF16>& units = transcoder_.AsReceiver();
  unitText_.length = 0;
  units.Begin(UTF16());
  units.Receive(UText16(units_, unitIndex_ + 1u));
  units.End();
  receiver_->ReceiveText(UText(unitText_.bytes, unitText_.length));
}

void JSONParser::UnitText::Receive(UText piece) {
  const std::size_t n = piece.Length();
  if (n > sizeof bytes - length) throw DataOverflow();
  std::memcpy(bytes + length, piece.begin, n);
  length += n;
}

void JSONParser::Store(char c) {
  if (numberLength_ == kNumberCapacity) throw InvalidJSON();
  number_[numberLength_++] = c;
}

void JSONParser::NumberSignState(const char*& p, const char*) {
  if (*p == '-') {
    Store('-');
    ++p;
  }
  state_ = &JSONParser::NumberFirstDigitState;
}

void JSONParser::NumberFirstDigitState(const char*& p, const char*) {
  if (*p == '0') {
    Store('0');
    ++p;
    phase_ = Phase::Integer;
    state_ = &JSONParser::AfterIntegerState;
  } else if (*p >= '1' && *p <= '9') {
    phase_ = Phase::Integer;
    state_ = &JSONParser::RequiredDigitState;
  } else {
    throw InvalidJSON();
  }
}

void JSONParser::RequiredDigitState(const char*& p, const char*) {
  if (!IsDigit(*p)) throw InvalidJSON();
  Store(*p++);
  state_ = &JSONParser::DigitsState;
}

void JSONParser::DigitsState(const char*& p, const char* end) {
  while (p < end && IsDigit(*p)) Store(*p++);
  if (p == end) return;
  switch (phase_) {
    case Phase::Integer:
      state_ = &JSONParser::AfterIntegerState;
      break;
    case Phase::Fraction:
      state_ = &JSONParser::AfterFractionState;
      break;
    case Phase::Exponent:
      ParseNumber();
      state_ = &JSONParser::SkipBlanksState;
      break;
  }
}

void JSONParser::AfterIntegerState(const char*& p, const char*) {
  if (*p == '.') {
    Store('.');
    ++p;
    phase_ = Phase::Fraction;
    state_ = &JSONParser::RequiredDigitState;
  } else if (*p == 'e' || *p == 'E') {
    // An exponent straight after the integer part is a number too (1e5).
    Store(*p++);
    state_ = &JSONParser::ExponentSignState;
  } else {
    ParseNumber();
    state_ = &JSONParser::SkipBlanksState;
  }
}

void JSONParser::AfterFractionState(const char*& p, const char*) {
  if (*p == 'e' || *p == 'E') {
    Store(*p++);
    state_ = &JSONParser::ExponentSignState;
  } else {
    ParseNumber();
    state_ = &JSONParser::SkipBlanksState;
  }
}

void JSONParser::ExponentSignState(const char*& p, const char*) {
  if (*p == '+' || *p == '-') {
    Store(*p++);
  } else if (!IsDigit(*p)) {
    throw InvalidJSON();
  }
  phase_ = Phase::Exponent;
  state_ = &JSONParser::RequiredDigitState;
}

void JSONParser::ParseNumber() {
  const UText text(number_, numberLength_);
  bool isFloat = false;
  for (std::size_t i = 0; i < numberLength_ && !isFloat; ++i) {
    isFloat = number_[i] == '.' || number_[i] == 'e' || number_[i] == 'E';
  }
  if (isFloat) {
    // Beyond the finite doubles, as beyond the 64-bit integers, there is no value to send
    // (and none that could be written back as JSON).
    const double value = ParseFloatingPointText(text).value;
    if (!std::isfinite(value)) throw InvalidJSON();
    receiver_->ReceiveFloat(static_cast<JSONQuad>(value));
    return;
  }
  std::int64_t signedValue;
  if (ParseSignedDecimal(text, signedValue) == NumeralResult::Success) {
    receiver_->ReceiveInteger(signedValue);
    return;
  }
  std::uint64_t unsignedValue;
  if (ParseDecimal64(text, unsignedValue) == NumeralResult::Success) {
    receiver_->ReceiveUnsignedInteger(unsignedValue);
    return;
  }
  throw InvalidJSON();
}
