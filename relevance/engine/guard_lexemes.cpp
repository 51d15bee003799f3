// The relevance language's own recognisers; each keeps its state across pieces of text, so
// a piece may end anywhere inside a lexeme.
#include "relevance/engine/guard_lexemes.h"

#include <algorithm>
#include <cstring>

#include "platform/exceptions/debuggable_exception.h"
#include "relevance/engine/string_escapes.h"

namespace {

CharacterSet MakeSet(const char* members, const CharacterSet& base = CharacterSet()) {
  CharacterSet set = base;
  for (const char* p = members; *p; ++p) set.Add(static_cast<unsigned char>(*p));
  return set;
}

std::uint32_t Offset(LexemePosition position, const char* from, const char* at) {
  return position.end + static_cast<std::uint32_t>(at - from);
}

// What a byte is to a phrase: it starts a word, goes on with one, separates words, or ends
// the phrase.
enum PhraseByte : std::uint8_t { EndsPhrase, StartsWord, InWord, Blank };

}  // namespace

const CharacterSet& GuardWordCharacterSet() {
  static const CharacterSet set = MakeSet("0123456789'", LetterOrUnderscoreSet());
  return set;
}

const CharacterSet& GuardOperatorCharacterSet() {
  static const CharacterSet set = MakeSet("!&()*+,-/;<=>|");
  return set;
}

// ---- phrases

namespace {

const std::array<std::uint8_t, 256>& PhraseByteClasses() {
  static const std::array<std::uint8_t, 256> classes = [] {
    std::array<std::uint8_t, 256> table{};
    for (unsigned c = 0; c < table.size(); ++c) {
      const auto b = static_cast<unsigned char>(c);
      table[c] = LetterOrUnderscoreSet().Contains(b)   ? StartsWord
                 : GuardWordCharacterSet().Contains(b) ? InWord
                 : WhitespaceSet().Contains(b)         ? Blank
                                                       : EndsPhrase;
    }
    return table;
  }();
  return classes;
}

const std::array<std::uint8_t, 256>& LoweredWordBytes() {
  static const std::array<std::uint8_t, 256> lowered = [] {
    std::array<std::uint8_t, 256> table{};
    for (unsigned c = 0; c < table.size(); ++c) {
      const auto b = static_cast<unsigned char>(c);
      if (GuardWordCharacterSet().Contains(b)) table[c] = Ascii::ToLower(b);
    }
    return table;
  }();
  return lowered;
}

}  // namespace

GuardPhraseLexeme::GuardPhraseLexeme(GuardLexemeAcceptor* acceptor)
    : acceptor_(acceptor), byteClass_(PhraseByteClasses()), loweredWordByte_(LoweredWordBytes()) {}

// The steps of every word come first, so that they can be inlined.

// Lowers the word bytes from `at` after the word's bytes so far; bytes past the longest
// word kept are counted once and dropped. Answers where the word bytes stopped.
inline const char* GuardPhraseLexeme::TakeWordBytes(const char* at, const char* end) {
  // Locals throughout: the byte stores could otherwise reach the lexeme's own fields.
  const std::uint8_t* const lowering = loweredWordByte_.data();
  char* const word = phrase_.data() + used_;
  char* to = word + wordLength_;
  const std::size_t room = WordBufferSize - wordLength_;
  const char* const limit = static_cast<std::size_t>(end - at) > room ? at + room : end;
  for (; at < limit; ++at) {
    const std::uint8_t lowered = lowering[static_cast<unsigned char>(*at)];
    if (lowered == 0) break;
    *to++ = static_cast<char>(lowered);
  }
  wordLength_ = static_cast<std::uint32_t>(to - word);
  if (at == limit) {
    while (at < end && lowering[static_cast<unsigned char>(*at)] != 0) ++at;
  }
  return at;
}

// Feeds the word at [begin, end) of the buffer, its blank included, whose number is `number`.
inline void GuardPhraseLexeme::FeedWord(std::uint32_t begin, std::uint32_t end, std::uint8_t number) {
  const std::uint8_t next = PhraseVocabulary::Nodes[node_].next[number];
  if (next == 0) {
    if (hasSaved_) {
      DeliverSavedMatch();
    } else {
      // The first word of the matching part starts no keyword: it joins the name.
      if (column_ == 0) {
        pendingName_ = end;
      } else {
        const char* blank = static_cast<const char*>(std::memchr(phrase_.data() + pendingName_, ' ', used_ - pendingName_));
        pendingName_ = static_cast<std::uint32_t>(blank - phrase_.data()) + 1;
      }
      RestartMatch();
    }
    return;
  }
  node_ = next;
  column_ += end - begin;
  const PhraseVocabulary::Node& node = PhraseVocabulary::Nodes[next];
  if (!node.action) return;
  if (!hasSaved_ && pendingName_ > 0) acceptor_->AcceptName(UText(phrase_.data(), pendingName_ - 1));
  savedNode_ = node_;
  savedColumn_ = column_;
  hasSaved_ = true;
  if (!node.goesOn) DeliverSavedMatch();
}

void GuardPhraseLexeme::Accept(LexemePosition, UText& input) {
  const char* at = input.begin;
  if (inWord_) {
    at = TakeWordBytes(at, input.end);
    if (at == input.end) {
      input.begin = at;
      return;
    }
    EndWord();
  }
  at = TakeWords(at, input.end);
  input.begin = at;
  if (at < input.end) Complete();
}

void GuardPhraseLexeme::Deliver(LexemePosition) {
  if (inWord_) EndWord();
  Complete();
}

// Takes blanks and words from `at` up to a byte that ends the phrase, or to the end of the
// piece, where a word may go on; answers where it stopped.
const char* GuardPhraseLexeme::TakeWords(const char* at, const char* end) {
  while (at < end) {
    const std::uint8_t kind = byteClass_[static_cast<unsigned char>(*at)];
    if (kind == Blank) {
      ++at;
      continue;
    }
    // A byte that cannot start a word, a digit among them, ends the phrase.
    if (kind != StartsWord) return at;
    wordLength_ = 0;
    at = TakeWordBytes(at, end);
    if (at == end) {
      inWord_ = true;
      return at;
    }
    EndWord();
  }
  return at;
}

// The word lowered at the end of the buffer is whole: it is dropped, refused or added with
// its blank, and matched.
void GuardPhraseLexeme::EndWord() {
  inWord_ = false;
  const std::uint32_t length = wordLength_;
  if (length >= WordBufferSize) {
    acceptor_->ReportWordTooLong();
    return;
  }
  const std::uint8_t number = PhraseVocabulary::WordNumber(phrase_.data() + used_, length);
  if (number == PhraseVocabulary::ArticleWord) return;
  if (used_ + length >= PhraseBufferSize) throw DataOverflow();
  if (used_ + length + 1 == PhraseBufferSize) {
    acceptor_->ReportPhraseTooLong();
    return;
  }
  const std::uint32_t begin = used_;
  used_ += length;
  phrase_[used_++] = ' ';
  // When the match has seen every word before this one, this is the word to feed it.
  if (pendingName_ + column_ == begin) FeedWord(begin, used_, number);
  if (pendingName_ + column_ < used_) MatchUnfedWords();
}

// Feeds every word of the buffer that the match has not seen yet.
void GuardPhraseLexeme::MatchUnfedWords() {
  while (pendingName_ + column_ < used_) {
    const std::uint32_t begin = pendingName_ + column_;
    const char* blank = static_cast<const char*>(std::memchr(phrase_.data() + begin, ' ', used_ - begin));
    const auto end = static_cast<std::uint32_t>(blank - phrase_.data());
    FeedWord(begin, end + 1, PhraseVocabulary::WordNumber(phrase_.data() + begin, end - begin));
  }
}

void GuardPhraseLexeme::DeliverSavedMatch() {
  acceptor_->AcceptPhrase(PhraseVocabulary::Nodes[savedNode_].action);
  const std::uint32_t consumed = pendingName_ + savedColumn_;
  if (used_ > consumed) std::memmove(phrase_.data(), phrase_.data() + consumed, used_ - consumed);
  used_ -= consumed;
  pendingName_ = 0;
  hasSaved_ = false;
  RestartMatch();
}

void GuardPhraseLexeme::Complete() {
  while (hasSaved_) {
    DeliverSavedMatch();
    MatchUnfedWords();
  }
  // Words left over, a pending name and any start of a keyword that nothing completed, are
  // one name.
  if (used_ > 0) acceptor_->AcceptName(UText(phrase_.data(), used_ - 1));
  used_ = 0;
  pendingName_ = 0;
  RestartMatch();
}

// ---- operators

void GuardOperatorLexeme::Accept(LexemePosition position, UText& input) {
  const char* const from = input.begin;
  while (input.begin < input.end) {
    const auto c = static_cast<unsigned char>(*input.begin);
    if (taken_ == 0) {
      first_ = c;
    } else if (taken_ > 1 || !OperatorStarts[first_].paired || c != OperatorStarts[first_].second) {
      Deliver({position.start, Offset(position, from, input.begin)});
      return;
    }
    ++taken_;
    ++input.begin;
  }
}

void GuardOperatorLexeme::Deliver(LexemePosition position) {
  const GuardOperatorStart& start = OperatorStarts[first_];
  if (const GuardParsingAction* action = taken_ == 2 ? start.paired : start.alone) {
    acceptor_->AcceptOperator(position, action);
  } else {
    acceptor_->ReportInvalidOperator(position);
  }
}

// ---- strings

void GuardStringLexeme::Reset(std::uint32_t) {
  state_ = State::Opening;
  size_ = 0;
  overflow_ = false;
  escapes_.clear();
}

void GuardStringLexeme::Append(UText bytes) {
  if (overflow_) return;
  if (bytes.Length() > BufferSize - size_) {
    overflow_ = true;
    return;
  }
  std::memcpy(buffer_.data() + size_, bytes.begin, bytes.Length());
  size_ += bytes.Length();
}

void GuardStringLexeme::Accept(LexemePosition position, UText& input) {
  const char* const from = input.begin;
  auto offset = [&] { return Offset(position, from, input.begin); };
  auto encodingError = [&] {
    acceptor_->ReportStringEncodingError({escapeStart_, offset()});
    state_ = State::Skip;
  };
  while (input.begin < input.end) {
    const char c = *input.begin;
    switch (state_) {
      case State::Opening:
        terminator_ = c;
        ++input.begin;
        state_ = State::Body;
        break;
      case State::Body: {
        const char* stop = input.begin;
        while (stop < input.end && *stop != '%' && *stop != terminator_) ++stop;
        Append(UText(input.begin, stop));
        input.begin = stop;
        if (stop == input.end) break;
        escapeStart_ = offset();
        ++input.begin;
        if (*stop == '%') {
          escapes_.assign(1, '%');
          state_ = State::EscapeDigit1;
        } else if (overflow_) {
          acceptor_->ReportStringConstantTooLong({position.start, offset()});
          state_ = State::Finished;
        } else {
          acceptor_->AcceptString({position.start, offset()}, UText(buffer_.data(), size_));
          state_ = State::Finished;
        }
        break;
      }
      case State::EscapeDigit1:
      case State::EscapeDigit2:
        if (!HexDigitSet().Contains(c)) {
          encodingError();
          break;
        }
        escapes_.push_back(c);
        ++input.begin;
        state_ = state_ == State::EscapeDigit1 ? State::EscapeDigit2 : State::AfterEscape;
        break;
      case State::AfterEscape: {
        if (c == '%') {
          escapes_.push_back(c);
          ++input.begin;
          state_ = State::EscapeDigit1;
          break;
        }
        std::string decoded;
        EscapeDecoding result = DecodeStringEscapes(escapes_, decoded);
        bool takeByte = false;
        if (result == EscapeDecoding::Truncated && c != terminator_) {
          escapes_.push_back(c);
          result = DecodeStringEscapes(escapes_, decoded);
          takeByte = true;
        }
        if (result != EscapeDecoding::Decoded) {
          encodingError();
          break;
        }
        Append(decoded);
        if (takeByte) ++input.begin;
        state_ = State::Body;
        break;
      }
      case State::Skip: {
        const char* stop = std::find(input.begin, input.end, terminator_);
        if (stop == input.end) {
          input.begin = stop;
          break;
        }
        input.begin = stop + 1;
        state_ = State::Finished;
        break;
      }
      case State::Finished:
        return;
    }
  }
}

void GuardStringLexeme::Deliver(LexemePosition position) {
  if (state_ != State::Finished) acceptor_->ReportUnfinishedStringConstant(position);
}

// ---- comments

void GuardCommentOrOperatorLexeme::Accept(LexemePosition position, UText& input) {
  const char* const from = input.begin;
  while (input.begin < input.end) {
    const char c = *input.begin;
    switch (state_) {
      case State::Slash:
        ++input.begin;
        state_ = State::AfterSlash;
        break;
      case State::AfterSlash:
        if (c == '*') {
          ++input.begin;
          state_ = State::Comment;
        } else {
          UText slash("/", 1);
          operator_->Reset(position.start);
          operator_->Accept({position.start, position.start}, slash);
          state_ = State::Operator;
        }
        break;
      case State::Comment:
        ++input.begin;
        if (c == '*') state_ = State::CommentStar;
        break;
      case State::CommentStar:
        ++input.begin;
        if (c == '/') {
          state_ = State::Closed;
        } else if (c != '*') {
          state_ = State::Comment;
        }
        break;
      case State::Closed:
        return;
      case State::Operator:
        operator_->Accept({position.start, Offset(position, from, input.begin)}, input);
        return;
    }
  }
}

void GuardCommentOrOperatorLexeme::Deliver(LexemePosition position) {
  switch (state_) {
    case State::AfterSlash: {
      UText slash("/", 1);
      operator_->Reset(position.start);
      operator_->Accept({position.start, position.start}, slash);
      operator_->Deliver(position);
      break;
    }
    case State::Operator:
      operator_->Deliver(position);
      break;
    case State::Comment:
    case State::CommentStar:
      acceptor_->ReportUnfinishedComment(position);
      break;
    case State::Slash:
    case State::Closed:
      break;
  }
}

std::string GuardStringConstant(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') {
      out += "%22";
    } else if (c == '%') {
      out += "%25";
    } else if (c == '\n') {
      out += "%0a";
    } else {
      out += c;
    }
  }
  return out + "\"";
}
