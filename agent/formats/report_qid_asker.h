// ReportQidAsker: the question asker of report properties. It compiles the relevance text of
// one question as it arrives, evaluates it at the end and writes its result lines ("<id>: ",
// "<id>m: ", "<id>i: ", "<id>e: ", "<id>me: ") in the report's character set, escaped so no
// answer can break its line. No failure of the question leaves it.
#pragma once

#include <cstdint>
#include <string>

#include "data/streams/line_receiver.h"
#include "query/evalq_guard_receiver.h"
#include "query/expression_message_maker.h"
#include "settings/qid_receivers.h"

class InspectorContext;

class ReportQidAsker : public QidAsker {
 public:
  static constexpr std::size_t kIdCapacity = 40;

  // `answerLimit`: longer answers (characters; bytes for settings) become "e: ..." lines.
  // `typeInformation`: an "i" line with the result type precedes the answers.
  ReportQidAsker(LineReceiver& output, InspectorContext& context, std::uint32_t answerLimit, bool typeInformation);

  void SetQuestionText(UText id) override;
  // The result type of the last question began with "timed(".
  bool Timed() const { return timed_; }

  void Begin(StreamOffset start) override;
  void ReceiveText(UText piece) override;
  void EndOfLine(OffsetRange) override {}
  void End(StreamOffset end) override;

  // "%", bytes below 0x20 and 0x7F (and from 0x80 up when `highBytes`) as "%" and two
  // lower-case hexadecimal digits.
  static std::string EscapeAnswer(UText text, bool highBytes);

 private:
  void WriteLine(UText tags, UText text);
  void WriteAnswers(bool plural);
  std::string AnswerText(const std::string& answer, bool setting, std::size_t& length);

  evalqGuardReceiver guard_;
  char messageBuffer_[256];
  ExpressionMessageMaker messages_;
  LineReceiver& output_;
  std::string id_;
  bool error_ = false;
  std::uint32_t answerLimit_;
  bool typeInformation_;
  bool timed_ = false;
};
