// The parser's states. Each consumes zero or more bytes of the piece under the cursor; one
// that consumes nothing always changes the current state, so the loop always advances.
#include "data/json/json_parser.h"

#include <bit>
#include <charconv>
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

// The first quote or backslash from `p` on, or `end`: eight bytes at a time, a byte being one
// of the two when it is zero after an exclusive or with the pattern. The lowest byte so
// flagged is always a true one (a false flag needs a true zero below it to borrow from), and
// on a little-endian machine it is the first in the text.
const char* PlainStringBytesEnd(const char* p, const char* end) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighs = 0x8080808080808080u;
  for (std::uint64_t word; end - p >= 8; p += 8) {
    std::memcpy(&word, p, 8);
    const std::uint64_t quote = word ^ (kOnes * '"');
    const std::uint64_t backslash = word ^ (kOnes * '\\');
    const std::uint64_t found = (((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash)) & kHighs;
    if (found == 0) continue;
    if constexpr (std::endian::native == std::endian::little) return p + std::countr_zero(found) / 8;
    break;
  }
  while (p < end && *p != '"' && *p != '\\') ++p;
  return p;
}

bool IsHigh(std::uint16_t unit) { return (unit & 0xFC00) == 0xD800; }
bool IsLow(std::uint16_t unit) { return (unit & 0xFC00) == 0xDC00; }

}  // namespace

JSONParser::JSONParser() : state_(State::ByteOrderMark), transcoder_(unitText_) {}

void JSONParser::Begin(const UTF8&) {
  stackSize_ = 0;
  Push(State::Value);
  markCount_ = 0;
  depth_ = 0;
  state_ = State::ByteOrderMark;
  receiver_->BeginDocument();
}

void JSONParser::Receive(UText piece) { Run(piece.begin, piece.end); }

// One switch over the states, each state's code inlined into it: the cursor stays in a
// register from one token to the next.
void JSONParser::Run(const char* p, const char* end) {
  while (p < end) {
    switch (state_) {
      case State::ByteOrderMark:
        ByteOrderMarkState(p, end);
        break;
      case State::SkipBlanks:
        SkipBlanksState(p, end);
        break;
      case State::Value:
        ValueState(p, end);
        break;
      case State::Literal:
        LiteralState(p, end);
        break;
      case State::ObjectFirst:
        ObjectFirstState(p, end);
        break;
      case State::ObjectNext:
        ObjectNextState(p, end);
        break;
      case State::KeyQuote:
        KeyQuoteState(p, end);
        break;
      case State::Colon:
        ColonState(p, end);
        break;
      case State::ArrayFirst:
        ArrayFirstState(p, end);
        break;
      case State::ArrayNext:
        ArrayNextState(p, end);
        break;
      case State::StringBody:
        StringBodyState(p, end);
        break;
      case State::Escape:
        EscapeState(p, end);
        break;
      case State::UnicodeDigits:
        UnicodeDigitsState(p, end);
        break;
      case State::SecondEscape:
        SecondEscapeState(p, end);
        break;
      case State::NumberSign:
        NumberSignState(p, end);
        break;
      case State::NumberFirstDigit:
        NumberFirstDigitState(p, end);
        break;
      case State::RequiredDigit:
        RequiredDigitState(p, end);
        break;
      case State::Digits:
        DigitsState(p, end);
        break;
      case State::AfterInteger:
        AfterIntegerState(p, end);
        break;
      case State::AfterFraction:
        AfterFractionState(p, end);
        break;
      case State::ExponentSign:
        ExponentSignState(p, end);
        break;
    }
  }
}

void JSONParser::End() {
  if (state_ == State::ByteOrderMark) {
    state_ = State::SkipBlanks;
    const char* held = reinterpret_cast<const char*>(mark_);
    Run(held, held + markCount_);
  }
  if (stackSize_ != 0) {
    const bool awaitingKey =
        state_ == State::KeyQuote || (state_ == State::SkipBlanks && stack_[stackSize_ - 1] == State::KeyQuote);
    if (awaitingKey) OpenText();
    throw InvalidJSON();
  }
  if (state_ == State::Digits || state_ == State::AfterInteger ||
      state_ == State::AfterFraction) {
    ParseNumber();
    state_ = State::SkipBlanks;
  }
  if (state_ != State::SkipBlanks) throw InvalidJSON();
  receiver_->EndDocument();
}

void JSONParser::ByteOrderMarkState(const char*& p, const char* end) {
  while (markCount_ < 3 && p < end) mark_[markCount_++] = static_cast<unsigned char>(*p++);
  if (markCount_ < 3) return;
  state_ = State::SkipBlanks;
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
  if (stackSize_ == 0) throw InvalidJSON();
  state_ = Pop();
}

void JSONParser::ValueState(const char*& p, const char* end) {
  const char c = *p;
  switch (c) {
    case '"':
      ++p;
      key_ = false;
      textOpen_ = false;
      state_ = State::StringBody;
      return;
    case '[':
      ++p;
      OpenContainer();
      receiver_->BeginArray();
      Push(State::ArrayFirst);
      state_ = State::SkipBlanks;
      return;
    case '{':
      ++p;
      OpenContainer();
      receiver_->BeginObject();
      Push(State::ObjectFirst);
      state_ = State::SkipBlanks;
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
        state_ = State::SkipBlanks;
        if (TakeWholeNumber(p, end)) return;
        numberLength_ = 0;
        state_ = State::NumberSign;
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
  state_ = State::Literal;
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
  state_ = State::SkipBlanks;
}

void JSONParser::BeginMember() {
  Push(State::ObjectNext);
  Push(State::Value);
  Push(State::Colon);
  Push(State::KeyQuote);
  key_ = true;
  textOpen_ = false;
}

// The key or string is begun on its receiver when its first piece goes out; a text met whole
// goes out in one call instead.
void JSONParser::OpenText() {
  if (textOpen_) return;
  textOpen_ = true;
  if (key_) {
    receiver_->BeginKey();
  } else {
    receiver_->BeginString();
  }
}

void JSONParser::ObjectFirstState(const char*& p, const char*) {
  if (*p == '}') {
    ++p;
    CloseContainer();
    receiver_->EndObject();
  } else {
    BeginMember();
  }
  state_ = State::SkipBlanks;
}

void JSONParser::ObjectNextState(const char*& p, const char* end) {
  if (*p == ',') {
    ++p;
    BeginMember();
    // The key's opening quote, where the piece holds it, is taken at once.
    const char* q = p;
    while (q < end && IsBlank(*q)) ++q;
    if (q < end && *q == '"') {
      Pop();  // the quote state just pushed
      p = q + 1;
      state_ = State::StringBody;
      return;
    }
  } else if (*p == '}') {
    ++p;
    CloseContainer();
    receiver_->EndObject();
  } else {
    throw InvalidJSON();
  }
  state_ = State::SkipBlanks;
}

void JSONParser::KeyQuoteState(const char*& p, const char*) {
  if (*p != '"') {
    // A member's key is begun before its name is read, so a receiver sees where it failed.
    OpenText();
    throw InvalidJSON();
  }
  ++p;
  state_ = State::StringBody;
}

void JSONParser::ColonState(const char*& p, const char*) {
  if (*p != ':') throw InvalidJSON();
  ++p;
  state_ = State::SkipBlanks;
}

void JSONParser::ArrayFirstState(const char*& p, const char*) {
  if (*p == ']') {
    ++p;
    CloseContainer();
    receiver_->EndArray();
  } else {
    Push(State::ArrayNext);
    Push(State::Value);
  }
  state_ = State::SkipBlanks;
}

void JSONParser::ArrayNextState(const char*& p, const char*) {
  if (*p == ',') {
    ++p;
    Push(State::ArrayNext);
    Push(State::Value);
  } else if (*p == ']') {
    ++p;
    CloseContainer();
    receiver_->EndArray();
  } else {
    throw InvalidJSON();
  }
  state_ = State::SkipBlanks;
}

void JSONParser::StringBodyState(const char*& p, const char* end) {
  const char* run = p;
  p = PlainStringBytesEnd(p, end);
  if (p < end && *p == '"' && !textOpen_) {
    const UText whole(run, p++);
    state_ = State::SkipBlanks;
    if (!key_) {
      receiver_->ReceiveString(whole);
      return;
    }
    receiver_->ReceiveKey(whole);
    // The colon after the key, and the blanks after it, where the piece holds them, are
    // taken at once, and the state waiting for the value resumes as SkipBlanks would resume it.
    const char* q = p;
    while (q < end && IsBlank(*q)) ++q;
    if (q == end || *q != ':') return;
    Pop();  // the colon state
    p = ++q;
    while (q < end && IsBlank(*q)) ++q;
    if (q == end) return;
    p = q;
    state_ = Pop();
    return;
  }
  OpenText();
  if (p > run) receiver_->ReceiveText(UText(run, p));
  if (p == end) return;
  if (*p++ == '"') {
    if (key_) {
      receiver_->EndKey();
    } else {
      receiver_->EndString();
    }
    state_ = State::SkipBlanks;
  } else {
    state_ = State::Escape;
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
      state_ = State::UnicodeDigits;
      return;
    default:
      throw InvalidJSON();
  }
  ++p;
  receiver_->ReceiveText(UText(&decoded, 1));
  state_ = State::StringBody;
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
      state_ = State::SecondEscape;
      return;
    }
  } else if (!IsLow(unit)) {
    throw InvalidJSON();
  }
  SendUnits();
  state_ = State::StringBody;
}

void JSONParser::SecondEscapeState(const char*& p, const char* end) {
  while (p < end && *literal_ != '\0') {
    if (*p != *literal_) throw InvalidJSON();
    ++p;
    ++literal_;
  }
  if (*literal_ == '\0') state_ = State::UnicodeDigits;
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
  state_ = State::NumberFirstDigit;
}

void JSONParser::NumberFirstDigitState(const char*& p, const char*) {
  if (*p == '0') {
    Store('0');
    ++p;
    phase_ = Phase::Integer;
    state_ = State::AfterInteger;
  } else if (*p >= '1' && *p <= '9') {
    phase_ = Phase::Integer;
    state_ = State::RequiredDigit;
  } else {
    throw InvalidJSON();
  }
}

void JSONParser::RequiredDigitState(const char*& p, const char*) {
  if (!IsDigit(*p)) throw InvalidJSON();
  Store(*p++);
  state_ = State::Digits;
}

void JSONParser::DigitsState(const char*& p, const char* end) {
  const char* run = p;
  while (p < end && IsDigit(*p)) ++p;
  const std::size_t count = static_cast<std::size_t>(p - run);
  if (count > kNumberCapacity - numberLength_) throw InvalidJSON();
  std::memcpy(number_ + numberLength_, run, count);
  numberLength_ += count;
  if (p == end) return;
  switch (phase_) {
    case Phase::Integer:
      state_ = State::AfterInteger;
      break;
    case Phase::Fraction:
      state_ = State::AfterFraction;
      break;
    case Phase::Exponent:
      ParseNumber();
      state_ = State::SkipBlanks;
      break;
  }
}

void JSONParser::AfterIntegerState(const char*& p, const char*) {
  if (*p == '.') {
    Store('.');
    ++p;
    phase_ = Phase::Fraction;
    state_ = State::RequiredDigit;
  } else if (*p == 'e' || *p == 'E') {
    // An exponent straight after the integer part is a number too (1e5).
    Store(*p++);
    state_ = State::ExponentSign;
  } else {
    ParseNumber();
    state_ = State::SkipBlanks;
  }
}

void JSONParser::AfterFractionState(const char*& p, const char*) {
  if (*p == 'e' || *p == 'E') {
    Store(*p++);
    state_ = State::ExponentSign;
  } else {
    ParseNumber();
    state_ = State::SkipBlanks;
  }
}

void JSONParser::ExponentSignState(const char*& p, const char*) {
  if (*p == '+' || *p == '-') {
    Store(*p++);
  } else if (!IsDigit(*p)) {
    throw InvalidJSON();
  }
  phase_ = Phase::Exponent;
  state_ = State::RequiredDigit;
}

// A number that ends within the piece, read where it lies: the same grammar as the number
// states, which take over (and raise the same errors) for any other.
bool JSONParser::TakeWholeNumber(const char*& p, const char* end) {
  const char* q = p;
  const bool negative = *q == '-';
  if (negative) ++q;
  if (q == end) return false;
  // The integer part's value is gathered on the way, for the common short integer (unsigned,
  // so that a long one wraps harmlessly before it goes to the general reader).
  std::uint64_t value = 0;
  const char* integer = q;
  if (*q == '0') {
    ++q;
  } else if (*q >= '1' && *q <= '9') {
    for (; q < end && IsDigit(*q); ++q) value = value * 10 + (*q - '0');
  } else {
    return false;
  }
  const bool shortInteger = q - integer <= 18;
  bool isFloat = false;
  if (q < end && *q == '.') {
    isFloat = true;
    const char* digits = ++q;
    while (q < end && IsDigit(*q)) ++q;
    if (q == digits) return false;
  }
  if (q < end && (*q == 'e' || *q == 'E')) {
    isFloat = true;
    ++q;
    if (q < end && (*q == '+' || *q == '-')) ++q;
    const char* digits = q;
    while (q < end && IsDigit(*q)) ++q;
    if (q == digits) return false;
  }
  // A number at the piece's end may go on in the next one.
  if (q == end) return false;
  const std::size_t length = static_cast<std::size_t>(q - p);
  if (length > kNumberCapacity) return false;
  if (!isFloat && shortInteger) {
    // Up to 18 digits no integer can overflow.
    const auto magnitude = static_cast<std::int64_t>(value);
    receiver_->ReceiveInteger(negative ? -magnitude : magnitude);
  } else {
    SendNumber(p, length, isFloat);
  }
  p = q;
  return true;
}

// A fraction or an exponent makes it a float.
void JSONParser::ParseNumber() { SendNumber(number_, numberLength_, phase_ != Phase::Integer); }

void JSONParser::SendNumber(const char* number, std::size_t length, bool isFloat) {
  const UText text(number, length);
  // Up to 18 digits no integer can overflow: the common case needs no general reader.
  const bool negative = number[0] == '-';
  if (!isFloat && length - negative <= 18) {
    std::int64_t value = 0;
    for (std::size_t i = negative; i < length; ++i) value = value * 10 + (number[i] - '0');
    receiver_->ReceiveInteger(negative ? -value : value);
    return;
  }
  if (isFloat) {
    // The grammar already checked is a subset of what from_chars reads, which rounds
    // correctly; only values beyond the doubles' range take the general reader, which gives
    // them as infinities of their sign.
    double value = 0;
    const auto read = std::from_chars(number, number + length, value);
    if (read.ec != std::errc() || read.ptr != number + length) value = ParseFloatingPointText(text).value;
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
