// JSONParser: the strict push parser. It receives the UTF-8 text of one document in pieces
// split anywhere and sends what it recognises to a JSONReceiver, holding no text but the
// number being read; plain string bytes go to the receiver straight from the caller's piece.
#pragma once

#include <cstdint>

#include "data/json/json_receiver.h"
#include "platform/exceptions/debuggable_exception.h"
#include "text/strings/stream_transcoder.h"
#include "text/strings/text_receiver.h"

// Any violation of the grammar, text after the document, an empty or unfinished document,
// unpaired surrogates, integers outside both 64-bit ranges, numbers beyond the finite
// doubles or longer than the number buffer, and nesting deeper than the parser allows.
struct InvalidJSON : DebuggableException {};

class JSONParser : UTextReceiver<UTF8> {
 public:
  // Open objects and arrays allowed at once; deeper input is refused rather than risking the
  // stack of the code that walks the trees built from it.
  static constexpr std::uint32_t kMaxDepth = 512;
  static constexpr std::size_t kNumberCapacity = 128;

  JSONParser();
  JSONParser(const JSONParser&) = delete;
  JSONParser& operator=(const JSONParser&) = delete;

  void SetReceiver(JSONReceiver* receiver) { receiver_ = receiver; }
  UTextReceiver<UTF8>& AsReceiver() { return *this; }

  // Starts a document; a parser may be reused, each document starting here.
  void Begin(const UTF8& encoding = UTF8()) override;
  void Receive(UText piece) override;
  // Completes the document (a bare number ends only here) or raises InvalidJSON.
  void End() override;

 private:
  enum class State : std::uint8_t {
    ByteOrderMark,
    SkipBlanks,
    Value,
    Literal,
    ObjectFirst,
    ObjectNext,
    KeyQuote,
    Colon,
    ArrayFirst,
    ArrayNext,
    StringBody,
    Escape,
    UnicodeDigits,
    SecondEscape,
    NumberSign,
    NumberFirstDigit,
    RequiredDigit,
    Digits,
    AfterInteger,
    AfterFraction,
    ExponentSign
  };
  enum class Phase : std::uint8_t { Integer, Fraction, Exponent };

  void Run(const char* p, const char* end);

  inline void ByteOrderMarkState(const char*& p, const char* end);
  inline void SkipBlanksState(const char*& p, const char* end);
  inline void ValueState(const char*& p, const char* end);
  inline void LiteralState(const char*& p, const char* end);
  inline void ObjectFirstState(const char*& p, const char* end);
  inline void ObjectNextState(const char*& p, const char* end);
  inline void KeyQuoteState(const char*& p, const char* end);
  inline void ColonState(const char*& p, const char* end);
  inline void ArrayFirstState(const char*& p, const char* end);
  inline void ArrayNextState(const char*& p, const char* end);
  inline void StringBodyState(const char*& p, const char* end);
  inline void EscapeState(const char*& p, const char* end);
  inline void UnicodeDigitsState(const char*& p, const char* end);
  inline void SecondEscapeState(const char*& p, const char* end);
  inline void NumberSignState(const char*& p, const char* end);
  inline void NumberFirstDigitState(const char*& p, const char* end);
  inline void RequiredDigitState(const char*& p, const char* end);
  inline void DigitsState(const char*& p, const char* end);
  inline void AfterIntegerState(const char*& p, const char* end);
  inline void AfterFractionState(const char*& p, const char* end);
  inline void ExponentSignState(const char*& p, const char* end);

  void BeginMember();
  void OpenText();
  void OpenContainer();
  void CloseContainer();
  void StartLiteral(const char* literal);
  void Store(char c);
  void SendUnits();
  void ParseNumber();
  void SendNumber(const char* text, std::size_t length, bool isFloat);
  bool TakeWholeNumber(const char*& p, const char* end);
  void Push(State state) { stack_[stackSize_++] = state; }
  State Pop() { return stack_[--stackSize_]; }

  JSONReceiver* receiver_ = nullptr;
  State state_;
  // The states waiting below the current one: one per open container, and the three more a
  // member pushes ahead of its key, so the depth limit bounds it.
  State stack_[kMaxDepth + 8];
  std::uint32_t stackSize_ = 0;
  bool key_ = false;
  bool textOpen_ = false;
  std::uint32_t depth_ = 0;

  // The UTF-8 form of the one or two units of a \u escape, at most four bytes.
  struct UnitText : UTextReceiver<UTF8> {
    void Begin(const UTF8&) override {}
    void Receive(UText piece) override;
    void End() override {}
    char bytes[8];
    std::size_t length = 0;
  };

  char16_t units_[2] = {0, 0};
  std::uint8_t unitIndex_ = 0;
  std::uint8_t hexDigits_ = 0;

  const char* literal_ = nullptr;  // the rest of the literal being matched, NUL-terminated
  const char* literalStart_ = nullptr;  // which literal it is

  char number_[kNumberCapacity];
  std::size_t numberLength_ = 0;
  Phase phase_ = Phase::Integer;

  unsigned char mark_[3];
  std::uint8_t markCount_ = 0;

  UnitText unitText_;
  StreamTranscoder<UTF8, UTF16> transcoder_;
};
