// The Qider's line parser runs state by state over each piece: line start ("Q" or "q"),
// the id up to ":" (at most 40 bytes in all, else the line is discarded), the blanks after
// it, then the question text, which goes to the asker piece by piece.
#include "settings/qid_receivers.h"

#include <cstring>

#include "data/streams/ignore_receivers.h"
#include "platform/ascii.h"

namespace {

LineReceiver& Discarding() { return IgnoreLineReceiver::Instance(); }

bool IsBlank(char c) { return BlankSet().Contains(c); }

}  // namespace

Qider::Qider(LineReceiver& downstream, QidAsker& asker)
    : current_(&Discarding()), downstream_(&downstream), asker_(&asker) {}

void Qider::Begin(StreamOffset) {
  idLength_ = 0;
  overflow_ = false;
  current_ = &Discarding();
  state_ = State::LineStart;
}

void Qider::Discard(UText bytes) {
  current_ = &Discarding();
  if (!bytes.IsEmpty()) current_->ReceiveText(bytes);
}

void Qider::ReceiveText(UText piece) {
  while (!piece.IsEmpty()) {
    switch (state_) {
      case State::LineStart:
        current_->End(0);
        if (*piece.begin == 'Q' || *piece.begin == 'q') {
          current_ = downstream_;
          idLength_ = 0;
          overflow_ = false;
          ++piece.begin;
          state_ = State::Id;
        } else {
          Discard(piece);
          return;
        }
        break;
      case State::Id: {
        if (overflow_) {
          Discard(piece);
          return;
        }
        const char* colon = static_cast<const char*>(std::memchr(piece.begin, ':', piece.Length()));
        const char* idEnd = colon ? colon : piece.end;
        const std::size_t count = static_cast<std::size_t>(idEnd - piece.begin);
        if (count > kIdCapacity - idLength_) {
          Discard(UText(id_, idLength_));
          Discard(piece);
          idLength_ = 0;
          overflow_ = true;
          return;
        }
        std::memcpy(id_ + idLength_, piece.begin, count);
        idLength_ += count;
        if (!colon) return;
        piece.begin = colon + 1;
        asker_->SetQuestionText(UText(id_, idLength_));
        current_ = asker_;
        asker_->Begin(0);
        idLength_ = 0;
        state_ = State::Blanks;
        break;
      }
      case State::Blanks:
        while (!piece.IsEmpty() && IsBlank(*piece.begin)) ++piece.begin;
        if (!piece.IsEmpty()) state_ = State::Question;
        break;
      case State::Question:
        current_->ReceiveText(piece);
        return;
    }
  }
}

void Qider::EndOfLine(OffsetRange lineBreak) {
  // "Q" and an id without ":" is no question: the id goes on as the line's text.
  if (!overflow_ && state_ == State::Id && idLength_ > 0) {
    current_ = downstream_;
    current_->ReceiveText(UText(id_, idLength_));
  }
  idLength_ = 0;
  state_ = State::LineStart;
  current_->EndOfLine(lineBreak);
}

void Qider::End(StreamOffset) { current_->End(0); }

void QidReceiver::Begin(StreamOffset start) {
  lineEmpty_ = true;
  current_ = &qider_;
  qider_.Begin(start);
}

void QidReceiver::ReceiveText(UText piece) {
  current_->ReceiveText(piece);
  lineEmpty_ = false;
}

void QidReceiver::EndOfLine(OffsetRange lineBreak) {
  current_->EndOfLine(lineBreak);
  if (lineEmpty_ && current_ != &qider_) current_ = &qider_;
  lineEmpty_ = true;
}

void QidReceiver::End(StreamOffset end) {
  if (!lineEmpty_) current_->EndOfLine(OffsetRange{0, 0});
  lineEmpty_ = true;
  current_->End(end);
}
