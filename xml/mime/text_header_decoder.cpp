/*
 * Splits a header value into plain and decoded runs with a state machine that looks at one byte at
 * a time. Bytes known to belong to the open run are passed on straight from the input piece, from
 * literal_ onwards, while bytes that may be part of a marker wait in held_, which lets a marker
 * span pieces. current_ is the receiver of the open run: the target's default receiver, the Q
 * decoder, or the line maker in front of the Base64 decoder. SetTarget has to come before Begin,
 * and End delivers what is still held.
 */
#include "xml/mime/text_header_decoder.h"

#include <exception>

#include "platform/ascii.h"

void QDecodingDataMaker::Begin() {
  escape_.Clear();
  target_->Begin();
}

void QDecodingDataMaker::Receive(UText bytes) {
  const CharacterSet& hex = HexDigitSet();
  const char* p = bytes.begin;
  while (!escape_.IsEmpty() && p < bytes.end) {
    // The held bytes turn out to be no escape and go out as text. This byte is not consumed,
    // because the scan below must look at it: it may be a '_' or a new '='.
    if (!hex.Contains(*p)) {
      target_->Receive(escape_.Text());
      escape_.Clear();
      break;
    }
    *escape_.write++ = *p++;
    if (escape_.write - escape_.start == 3) {
      const char byte = static_cast<char>(HexDigitValue(static_cast<unsigned char>(escape_.start[1])) * 16 +
                                          HexDigitValue(static_cast<unsigned char>(escape_.start[2])));
      escape_.Clear();
      target_->Receive(UText(&byte, 1));
    }
  }
  const char* literal = p;
  // Sends the literal bytes before the escape first, so output keeps the input order, then moves
  // both pointers past the escape.
  const auto decoded = [&](char byte, const char* next) {
    if (p > literal) target_->Receive(UText(literal, p));
    target_->Receive(UText(&byte, 1));
    p = literal = next;
  };
  while (p < bytes.end) {
    const std::size_t left = static_cast<std::size_t>(bytes.end - p);
    if (*p == '_') {
      decoded(' ', p + 1);
    } else if (*p != '=') {
      ++p;
    } else if (left >= 3 && hex.Contains(p[1]) && hex.Contains(p[2])) {
      decoded(static_cast<char>(HexDigitValue(static_cast<unsigned char>(p[1])) * 16 +
                                HexDigitValue(static_cast<unsigned char>(p[2]))),
              p + 3);
    } else if (left == 1 || (left == 2 && hex.Contains(p[1]))) {
      // The piece ends inside a possible escape. At most "=" or "=4" is stored, so escape_ has
      // room for the digit that completes it.
      if (p > literal) target_->Receive(UText(literal, p));
      for (; p < bytes.end; ++p) *escape_.write++ = *p;
      return;
    } else {
      ++p;
    }
  }
  if (p > literal) target_->Receive(UText(literal, p));
}

void QDecodingDataMaker::End() {
  if (!escape_.IsEmpty()) target_->Receive(escape_.Text());
  escape_.Clear();
  target_->End();
}

// The line maker feeds base64_ for the decoder's whole life; only the target of base64_ changes
// from word to word.
TextHeaderDecoder::TextHeaderDecoder() { lineMaker_.SetReceiver(base64_); }

void TextHeaderDecoder::Begin() {
  held_.Clear();
  heldBlanks_ = 0;
  current_ = nullptr;
  state_ = State::Text;
  target_->Begin();
}

void TextHeaderDecoder::Emit(UText bytes) {
  if (bytes.IsEmpty()) return;
  // The plain run is opened by its first byte, so a value that starts with an encoded word
  // produces no empty run before it.
  if (!current_) {
    current_ = &target_->DefaultCharsetReceiver();
    current_->Begin();
  }
  current_->Receive(bytes);
}

void TextHeaderDecoder::FlushLiteral(const char* upTo) {
  if (literal_ && upTo > literal_) Emit(UText(literal_, upTo));
  literal_ = upTo;
}

void TextHeaderDecoder::Hold(char c) { *held_.write++ = c; }

void TextHeaderDecoder::ReleaseHeld() {
  Emit(held_.Text());
  held_.Clear();
  heldBlanks_ = 0;
}

void TextHeaderDecoder::EndRun() {
  if (!current_) return;
  DataReceiver* ended = current_;
  current_ = nullptr;
  ended->End();
}

// Runs at the '?' after the letter. For "=?utf-8?q?" the length is 10, the letter is at 8 and the
// charset spans 2 to 7. The open run is ended first, so the target is never asked for a second
// receiver while one is in use.
void TextHeaderDecoder::StartWord() {
  // held_ is "=?" charset "?" letter "?".
  EndRun();
  const UText word = held_.Text();
  const std::size_t n = word.Length();
  try {
    if (n < 5 || word.begin[n - 3] != '?') throw UnknownTransferEncodingTag();
    const char letter = word.begin[n - 2];
    const UText charset(word.begin + 2, word.end - 3);
    if (letter == 'B' || letter == 'b') {
      base64_.SetTarget(target_->CharsetReceiver(charset));
      current_ = &lineMaker_;
    } else if (letter == 'Q' || letter == 'q') {
      q_.SetTarget(target_->CharsetReceiver(charset));
      current_ = &q_;
    } else {
      throw UnknownTransferEncodingTag();
    }
  } catch (const std::exception&) {
    // Not a word this decoder can read: its bytes are plain text.
    current_ = nullptr;
    state_ = State::Text;
    // current_ is null by now, so these bytes open a new plain run.
    ReleaseHeld();
    return;
  }
  // The charset text points into held_, so held_ is cleared only after the receiver has been
  // chosen and begun. An exception from Begin is outside the try block and reaches the caller.
  current_->Begin();
  held_.Clear();
  state_ = State::EncodedText;
}

void TextHeaderDecoder::Receive(UText bytes) {
  literal_ = bytes.begin;
  for (const char* p = bytes.begin; p < bytes.end; ++p) Step(p);
  FlushLiteral(bytes.end);
  // The pointer refers to the caller's piece and must not be used after this call.
  literal_ = nullptr;
}

void TextHeaderDecoder::Step(const char* p) {
  const char c = *p;
  switch (state_) {
    case State::Text:
      if (c == '=') {
        // The text before the '=' goes out now, and literal_ skips the '=' itself, which would
        // otherwise be delivered twice, from the piece and from held_.
        FlushLiteral(p);
        literal_ = p + 1;
        Hold(c);
        state_ = State::AfterEquals;
      }
      return;
    case State::AfterEquals:
      literal_ = p + 1;
      if (c == '?') {
        Hold(c);
        state_ = State::Charset;
      } else if (c == '=') {
        // In "==" the first sign is text, but the second may still start a word.
        ReleaseHeld();
        Hold(c);
      } else {
        ReleaseHeld();
        literal_ = p;
        state_ = State::Text;
      }
      return;
    case State::Charset:
    case State::Encoding:
      literal_ = p + 1;
      Hold(c);
      if (c == '?') {
        if (state_ == State::Charset) {
          state_ = State::Encoding;
        } else {
          StartWord();
        }
      } else if (held_.end - held_.write < 4) {
        // Too long for an encoded-word header: plain text.
        ReleaseHeld();
        state_ = State::Text;
      }
      return;
    case State::EncodedText:
      if (c == '?') {
        FlushLiteral(p);
        literal_ = p + 1;
        Hold(c);
        state_ = State::AfterQuestion;
      }
      return;
    case State::AfterQuestion:
      literal_ = p + 1;
      if (c == '=') {
        // "?=" closes the word, so the held '?' is part of the marker and not of the text.
        held_.Clear();
        EndRun();
        state_ = State::BetweenWords;
      } else if (c == '?') {
        // Of two question marks one is text; the other stays held, since it may still begin "?=".
        Emit("?");
      } else {
        ReleaseHeld();
        literal_ = p;
        state_ = State::EncodedText;
      }
      return;
    case State::BetweenWords:
      literal_ = p + 1;
      if (c == ' ' || c == '\t') {
        // The last free slot is kept for the '=' that may follow the blanks and is stored without
        // a check.
        if (held_.end - held_.write > 1) {
          Hold(c);
          ++heldBlanks_;
        }
      } else if (c == '=') {
        Hold(c);
        state_ = State::BlanksEquals;
      } else {
        // Plain text follows, so the blanks count after all: in "?= d" the plain run is " d".
        ReleaseHeld();
        literal_ = p;
        state_ = State::Text;
      }
      return;
    case State::BlanksEquals:
      literal_ = p + 1;
      if (c == '?') {
        // Another encoded word follows: the white space between the two disappears.
        held_.Clear();
        heldBlanks_ = 0;
        // StartWord expects "=?" at the very front of held_, so the marker is rebuilt there
        // without the blanks.
        Hold('=');
        Hold('?');
        state_ = State::Charset;
      } else {
        ReleaseHeld();
        literal_ = p;
        state_ = State::Text;
        // The state is Text again, so this call handles the '=' as a possible start and goes no
        // deeper.
        if (c == '=') Step(p);  // a new candidate word
      }
      return;
  }
}

void TextHeaderDecoder::End() {
  // Must precede EndRun: a '?' held inside an unfinished word still belongs to that word's run.
  ReleaseHeld();
  EndRun();
  state_ = State::Text;
  target_->End();
}
