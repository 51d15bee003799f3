// The question lines of an analysis: "Q", a question id, ":", blanks, then the relevance
// question. Qider picks them out of a line stream and hands id and question to a QidAsker,
// which evaluates it and writes the answers downstream; every other line is discarded.
// QidReceiver wraps a Qider for the analysis result writer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "data/streams/line_receiver.h"

// Asks one question at a time: Begin starts it, the question text arrives as pieces, then a
// line break and End, which ends the question. Reports build the evaluating one.
class QidAsker : public LineReceiver {
 public:
  // Takes the id collected from the question line.
  virtual void SetQuestionText(UText id) = 0;
};

class Qider : public LineReceiver {
 public:
  static constexpr std::size_t kIdCapacity = 40;

  Qider(LineReceiver& downstream, QidAsker& asker);

  void Begin(StreamOffset start) override;
  void ReceiveText(UText piece) override;
  void EndOfLine(OffsetRange lineBreak) override;
  void End(StreamOffset end) override;

 private:
  enum class State { LineStart, Id, Blanks, Question };

  void Discard(UText bytes);

  State state_ = State::LineStart;
  char id_[kIdCapacity];
  std::size_t idLength_ = 0;
  LineReceiver* current_;
  LineReceiver* downstream_;
  QidAsker* asker_;
  bool overflow_ = false;
};

class QidReceiver : public LineReceiver {
 public:
  QidReceiver(LineReceiver& downstream, QidAsker& asker) : qider_(downstream, asker), current_(&qider_) {}

  void Begin(StreamOffset start) override;
  void ReceiveText(UText piece) override;
  void EndOfLine(OffsetRange lineBreak) override;
  void End(StreamOffset end) override;

 private:
  Qider qider_;
  LineReceiver* current_;
  bool lineEmpty_ = true;
};
