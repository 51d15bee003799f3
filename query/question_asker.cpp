// Answering one question: every phase's failure becomes the error flag and a sentence from the
// message maker, written only when error lines are on; answers already written stay.
#include "query/question_asker.h"

#include "platform/local_text.h"

void QuestionAsker::Configure(LineReceiver* output, QuestionGuard* guard, ExpressionMessageMaker* messages,
                              bool showErrors, bool showTiming, bool evaluate, bool showTypes) {
  output_ = output;
  guard_ = guard;
  messages_ = messages;
  showErrors_ = showErrors;
  showTiming_ = showTiming;
  evaluate_ = evaluate;
  showTypes_ = showTypes;
}

void QuestionAsker::RestartTimer() { started_ = std::chrono::steady_clock::now(); }

std::int64_t QuestionAsker::ElapsedMicroseconds() const {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started_).count();
}

namespace {

// Each byte for which `escaped` holds as "%" and two lower-case hexadecimal digits.
template <typename Predicate>
std::string EscapeBytes(UText text, Predicate escaped) {
  std::string out;
  out.reserve(text.Length());
  for (const char* p = text.begin; p < text.end; ++p) {
    const unsigned char byte = static_cast<unsigned char>(*p);
    if (escaped(byte)) {
      out += '%';
      out += HexDigitCharacter(byte >> 4);
      out += HexDigitCharacter(byte & 0x0F);
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out;
}

bool IsControlByte(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

}  // namespace

std::string QuestionAsker::Escape(UText text, bool escapeHighBytes) {
  return EscapeBytes(text, [&](unsigned char byte) {
    return IsControlByte(byte) || byte == '%' || (escapeHighBytes && byte >= 0x80);
  });
}

void QuestionAsker::WriteLine(UText tag, UText text) {
  output_->ReceiveText(tag);
  if (!text.IsEmpty()) output_->ReceiveText(text);
  LineBreak();
}

void QuestionAsker::WriteLocalLine(UText tag, UText utf8) {
  std::string local;
  try {
    local = Escape(UText(LocalText::UTF8ToLocal8Bit(utf8)), escapeHighBytes_);
  } catch (...) {
    WriteLine("E: ", "Transcoding Failure of result");
    return;
  }
  WriteLine(tag, UText(local));
}

void QuestionAsker::Begin(StreamOffset) {
  failed_ = false;
  guard_->Reset();
  if (showTiming_) RestartTimer();
  try {
    guard_->Open();
  } catch (...) {
    messages_->DescribeParseFailure();
  }
}

void QuestionAsker::ReceiveText(UText piece) {
  if (observer_) observer_->Reset();
  try {
    guard_->Receive(piece);
  } catch (...) {
    messages_->DescribeParseFailure();
  }
  if (echo_) output_->ReceiveText(piece);
}

void QuestionAsker::End(StreamOffset) {
  if (echo_) LineBreak();
  try {
    guard_->Close();
  } catch (...) {
    failed_ = true;
    messages_->DescribeParseFailure();
  }
  if (!evaluate_) return;
  if (!guard_->ParseOk()) {
    failed_ = true;
    if (showErrors_) {
      WriteMessage();
      LineBreak();
    }
    return;
  }
  try {
    guard_->EndParse();
  } catch (...) {
    failed_ = true;
    messages_->DescribeParseFailure();
  }
  if (!failed_) {
    try {
      guard_->ConvertResultToString();
    } catch (...) {
      failed_ = true;
      messages_->DescribeError();
    }
  }
  if (failed_) {
    if (showErrors_) WriteMessage();
    LineBreak();
    return;
  }
  if (!guard_->Opened()) return;
  if (observer_) {
    try {
      observer_->Visit(guard_->Root());
    } catch (...) {
    }
  }
  WriteAnswers();
  if (showTiming_) WriteLine("T: ", UText(std::to_string(ElapsedMicroseconds())));
  if (showTypes_) {
    std::string type;
    try {
      type = guard_->ResultTypeName();
    } catch (...) {
    }
    WriteLocalLine("I: ", UText(type));
  }
  LineBreak();
}

void QuestionAsker::WriteAnswers() {
  try {
    std::string answer;
    for (bool more = guard_->FirstAnswer(answer); more; more = guard_->NextAnswer(answer)) {
      WriteLocalLine("A: ", UText(answer));
    }
  } catch (...) {
    failed_ = true;
    messages_->DescribeCurrentException();
    if (showErrors_) WriteMessage();
  }
}
