/*
 * Splits a structured header value into tokens, quoted strings, comments, domain literals and
 * single delimiters, and streams each to a receiver obtained from the target. Receive runs a small
 * state machine whose handlers return the position they reached. State, comment depth and a
 * pending escape live in members, so an item may be cut anywhere between pieces. Begin resets them
 * all, and End closes an item that is still open.
 */
#include "xml/mime/structured_field.h"

#include "data/streams/ignore_receivers.h"

namespace {

enum ByteClass : unsigned char { kInvalid, kBlank, kSpecial, kOpener, kToken };

struct ByteClasses {
  unsigned char of[256];
  ByteClasses() {
    // The lines below override this default, so their order matters. Control bytes other than TAB
    // stay invalid, CR and LF included, and bytes from 127 up count as token bytes.
    for (unsigned v = 0; v < 256; ++v) of[v] = v >= 33 ? kToken : kInvalid;
    of[9] = of[32] = kBlank;
    for (unsigned char c : {')', ',', '.', ':', ';', '<', '>', '@', '\\', ']'}) of[c] = kSpecial;
    for (unsigned char c : {'(', '[', '"'}) of[c] = kOpener;
  }
};

const ByteClasses& Classes() {
  static const ByteClasses classes;
  return classes;
}

}  // namespace

DataReceiver& StructuredFieldReceiver::TokenReceiver() { return IgnoreDataReceiver::Instance(); }
DataReceiver& StructuredFieldReceiver::DomainLiteralReceiver() { return IgnoreDataReceiver::Instance(); }
DataReceiver& StructuredFieldReceiver::CommentReceiver() { return IgnoreDataReceiver::Instance(); }

StructuredFieldMaker::StructuredFieldMaker() : current_(&IgnoreDataReceiver::Instance()), blanks_(&BlankSet()) {}

StructuredFieldMaker::StructuredFieldMaker(StructuredFieldReceiver& target) : StructuredFieldMaker() {
  target_ = &target;
}

void StructuredFieldMaker::Begin() {
  current_ = &IgnoreDataReceiver::Instance();
  escapePending_ = false;
  depth_ = 0;
  state_ = State::BetweenItems;
  target_->Begin();
}

void StructuredFieldMaker::Receive(UText bytes) {
  const char* p = bytes.begin;
  while (p < bytes.end) {
    switch (state_) {
      case State::BetweenItems: p = BetweenItems(p, bytes.end); break;
      case State::Token: p = Token(p, bytes.end); break;
      default: p = Enclosed(p, bytes.end); break;
    }
  }
}

void StructuredFieldMaker::End() {
  current_->End();
  current_ = &IgnoreDataReceiver::Instance();
  state_ = State::BetweenItems;
  target_->End();
}

void StructuredFieldMaker::StartItem(DataReceiver& receiver, State state) {
  current_ = &receiver;
  state_ = state;
  escapePending_ = false;
  current_->Begin();
}

void StructuredFieldMaker::EndItem() {
  // The maker is already back between items when the receiver's End runs, so an exception from
  // there does not leave it inside the item.
  DataReceiver* ended = current_;
  current_ = &IgnoreDataReceiver::Instance();
  state_ = State::BetweenItems;
  ended->End();
}

const char* StructuredFieldMaker::BetweenItems(const char* p, const char* end) {
  const ByteClasses& classes = Classes();
  // The target's extra delimiters are tested before openers and tokens but after blanks. By the
  // table '=' is a token byte, so a=b is one token; with '=' in this set it becomes token a,
  // delimiter '=' and token b.
  const CharacterSet* extra = target_->ExtraDelimiters();
  while (p < end) {
    const auto c = static_cast<unsigned char>(*p);
    const unsigned char kind = classes.of[c];
    if (kind == kBlank) {
      ++p;
    } else if (kind == kSpecial || (extra && extra->Contains(c))) {
      ++p;
      target_->Delimiter(static_cast<char>(c));
    } else if (c == '(') {
      depth_ = 1;
      StartItem(target_->CommentReceiver(), State::Comment);
      return p + 1;
    } else if (c == '[') {
      StartItem(target_->DomainLiteralReceiver(), State::DomainLiteral);
      return p + 1;
    } else if (c == '"') {
      StartItem(target_->QuotedStringReceiver(), State::QuotedString);
      return p + 1;
    } else if (kind == kToken) {
      StartItem(target_->TokenReceiver(), State::Token);
      // The byte is not consumed, because it is the token's first and Token still has to deliver
      // it.
      return p;
    } else {
      throw InvalidMIMEData();
    }
  }
  return p;
}

const char* StructuredFieldMaker::Token(const char* p, const char* end) {
  const ByteClasses& classes = Classes();
  const CharacterSet* extra = target_->ExtraDelimiters();
  const char* run = p;
  while (p < end) {
    const auto c = static_cast<unsigned char>(*p);
    if (classes.of[c] != kToken || (extra && extra->Contains(c))) break;
    ++p;
  }
  if (p > run) current_->Receive(UText(run, p));
  // At the end of a piece the token stays open, as the next piece may continue it. Otherwise the
  // byte that stopped it is left for BetweenItems, which reports it as a delimiter, opens an item
  // or throws.
  if (p < end) EndItem();
  return p;
}

// Quoted strings, comments and domain literals: bytes pass unchanged up to the closing byte;
// a backslash escapes the byte after it, also across pieces.
const char* StructuredFieldMaker::Enclosed(const char* p, const char* end) {
  const char closing = state_ == State::QuotedString ? '"' : state_ == State::Comment ? ')' : ']';
  const bool comment = state_ == State::Comment;
  // The backslash was the last byte of the previous piece. Receive calls this only with bytes
  // left, so p can be read, and the byte passes as text even if it is a quote or a bracket.
  if (escapePending_) {
    escapePending_ = false;
    current_->Receive(UText(p, 1));
    ++p;
  }
  const char* run = p;
  while (p < end) {
    const char c = *p;
    if (c == '\\') {
      if (p > run) current_->Receive(UText(run, p));
      ++p;
      if (p == end) {
        escapePending_ = true;
        return p;
      }
      current_->Receive(UText(p, 1));
      // The run restarts after the escaped byte, which leaves the backslash out of what the
      // receiver gets.
      run = ++p;
    } else if (comment && c == '(') {
      // Inner parentheses stay in the text: (a(b)c) is delivered as a(b)c. The depth goes from 1
      // to 2 and back to 1 at the first ')', which is kept; the last one brings it to 0 and ends
      // the comment.
      ++depth_;
      ++p;
    } else if (c == closing && (!comment || --depth_ == 0)) {
      if (p > run) current_->Receive(UText(run, p));
      EndItem();
      return p + 1;
    } else {
      ++p;
    }
  }
  if (p > run) current_->Receive(UText(run, p));
  return p;
}
