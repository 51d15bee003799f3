// QuestionAsker: the question receiver of the Questioner. It compiles each question through a
// guard, evaluates it and writes the answer lines "A: ", "E: ", "T: " and "I: " after the
// question's echo, then one closing empty line. No failure escapes it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "data/streams/line_receiver.h"
#include "query/expression_message_maker.h"
#include "query/question_guard.h"

class QuestionAsker : public LineReceiver {
 public:
  explicit QuestionAsker(bool escapeHighBytes) : escapeHighBytes_(escapeHighBytes) {}

  void Configure(LineReceiver* output, QuestionGuard* guard, ExpressionMessageMaker* messages, bool showErrors,
                 bool showTiming, bool evaluate, bool showTypes);
  void SetEcho(bool echo) { echo_ = echo; }
  void SetObserver(InspectorExpressionVisitor* observer) { observer_ = observer; }
  void RestartTimer();

  void Begin(StreamOffset start) override;
  void ReceiveText(UText piece) override;
  void EndOfLine(OffsetRange) override {}
  void End(StreamOffset end) override;

  // Bytes below 0x20, "%", 0x7F (and from 0x80 up when asked) as "%" and two hex digits: the
  // escaping of every answer and error line, so that a reader can take each line back.
  static std::string Escape(UText text, bool escapeHighBytes);

 private:
  void WriteLine(UText tag, UText text);
  void WriteLocalLine(UText tag, UText utf8);
  void LineBreak() { output_->EndOfLine(OffsetRange{}); }
  void WriteMessage() { WriteLocalLine("E: ", UText(messages_->Message())); }
  void WriteAnswers();
  std::int64_t ElapsedMicroseconds() const;

  bool escapeHighBytes_;
  LineReceiver* output_ = nullptr;
  QuestionGuard* guard_ = nullptr;
  ExpressionMessageMaker* messages_ = nullptr;
  InspectorExpressionVisitor* observer_ = nullptr;
  bool showErrors_ = false;
  bool showTiming_ = false;
  bool evaluate_ = true;
  bool showTypes_ = false;
  bool echo_ = true;
  bool failed_ = false;
  std::chrono::steady_clock::time_point started_{};
};
