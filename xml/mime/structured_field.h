// The tokenizer of structured header values (tokens, quoted strings, comments, domain
// literals and special characters): StructuredFieldMaker reads a value piecewise and hands
// its items to a StructuredFieldReceiver, which chooses where each item's bytes go.
#pragma once

#include <cstdint>

#include "platform/ascii.h"
#include "platform/exceptions/debuggable_exception.h"
#include "platform/streams/data_receiver.h"

// A structured header value that cannot be read.
struct InvalidMIMEData : DebuggableException {};

class StructuredFieldReceiver {
 public:
  explicit StructuredFieldReceiver(const CharacterSet* extraDelimiters = nullptr) : extraDelimiters_(extraDelimiters) {}
  virtual ~StructuredFieldReceiver() = default;

  virtual void Begin() {}
  // A special character, or one of the extra delimiters, seen between items.
  virtual void Delimiter(char) {}
  virtual DataReceiver& TokenReceiver();
  virtual DataReceiver& QuotedStringReceiver() { return TokenReceiver(); }
  virtual DataReceiver& DomainLiteralReceiver();
  virtual DataReceiver& CommentReceiver();
  virtual void End() {}

  // Token characters that this receiver wants reported as delimiters; null for none.
  const CharacterSet* ExtraDelimiters() const { return extraDelimiters_; }

 private:
  const CharacterSet* extraDelimiters_;
};

class StructuredFieldMaker : public DataReceiver {
 public:
  StructuredFieldMaker();
  explicit StructuredFieldMaker(StructuredFieldReceiver& target);
  void SetTarget(StructuredFieldReceiver& target) { target_ = &target; }

  void Begin() override;
  // InvalidMIMEData for a control byte between items.
  void Receive(UText bytes) override;
  // Ends an item still open (an unterminated quoted string or comment keeps its bytes).
  void End() override;

 private:
  enum class State { BetweenItems, Token, QuotedString, Comment, DomainLiteral };

  const char* BetweenItems(const char* p, const char* end);
  const char* Token(const char* p, const char* end);
  const char* Enclosed(const char* p, const char* end);
  void StartItem(DataReceiver& receiver, State state);
  void EndItem();

  StructuredFieldReceiver* target_ = nullptr;
  DataReceiver* current_;
  bool escapePending_ = false;
  std::uint32_t depth_ = 0;
  const CharacterSet* blanks_;
  State state_ = State::BetweenItems;
};
