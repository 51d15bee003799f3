// Answer lines of report questions: the phases of one question (collect, compile, convert to
// string, answer) each turn their failure into an error line with the message maker's text.
#include "agent/formats/report_qid_asker.h"

#include "data/url/url_character_sets.h"
#include "data/url/url_encoding.h"
#include "inspectors/agent/client_setting_inspectors.h"
#include "query/question_asker.h"
#include "relevance/engine/expression.h"
#include "settings/sensitive_setting_names.h"
#include "text/charset/client_transcode.h"
#include "text/strings/text_range_utilities.h"

namespace {

bool ReportIsTranscoded() { return ClientTranscode::Instance().LocalNeedsTranscoding(); }

// A part of a setting answer, percent-encoded in the local encoding.
std::string EncodedSettingPart(UText part, bool localIsUTF8) {
  if (localIsUTF8) return std::string(UrlEncodeBytes(part, URLCharacterClasses()).AsUText().View());
  try {
    return std::string(
        UrlEncodeWithSet(part, LocalTextEncoding(), URLCharacterClasses(), InvalidCharacterAction::Stop).AsUText().View());
  } catch (const CharacterSetResult&) {
    return "<unrepresentable in codepage " + ClientTranscode::Instance().LocalEncodingName() + ">";
  }
}

}  // namespace

ReportQidAsker::ReportQidAsker(LineReceiver& output, InspectorContext& context, std::uint32_t answerLimit,
                               bool typeInformation)
    : guard_(context, false),
      messages_(messageBuffer_, messageBuffer_ + sizeof messageBuffer_),
      output_(output),
      answerLimit_(answerLimit),
      typeInformation_(typeInformation) {
  guard_.Reset();
}

std::string ReportQidAsker::EscapeAnswer(UText text, bool highBytes) { return QuestionAsker::Escape(text, highBytes); }

void ReportQidAsker::SetQuestionText(UText id) { id_.assign(id.begin, std::min<std::size_t>(id.Length(), kIdCapacity)); }

void ReportQidAsker::Begin(StreamOffset) {
  error_ = false;
  timed_ = false;
  guard_.Reset();
  try {
    guard_.Open();
  } catch (...) {
    messages_.DescribeParseFailure();
  }
}

void ReportQidAsker::ReceiveText(UText piece) {
  try {
    guard_.Receive(piece);
  } catch (...) {
    messages_.DescribeParseFailure();
  }
}

void ReportQidAsker::WriteLine(UText tags, UText text) {
  if (!id_.empty()) output_.ReceiveText(UText(id_));
  if (!tags.IsEmpty()) output_.ReceiveText(tags);
  output_.ReceiveText(UText(": "));
  if (!text.IsEmpty()) output_.ReceiveText(text);
  output_.EndOfLine(OffsetRange{});
}

void ReportQidAsker::End(StreamOffset) {
  try {
    guard_.Close();
  } catch (...) {
    error_ = true;
    messages_.DescribeParseFailure();
  }
  if (!guard_.ParseOk()) {
    error_ = true;
    WriteLine("e", UText(EscapeAnswer(messages_.Message(), false)));
    return;
  }
  bool plural = false;
  try {
    guard_.EndParse();
    plural = guard_.Root() && guard_.Root()->IsPlural();
  } catch (...) {
    error_ = true;
    messages_.DescribeParseFailure();
  }
  if (!error_) {
    try {
      guard_.ConvertResultToString();
    } catch (...) {
      error_ = true;
      messages_.DescribeError();
    }
  }
  if (plural) {
    WriteLine("m", UText());
    if (error_) {
      WriteLine("me", UText(EscapeAnswer(messages_.Message(), false)));
      return;
    }
  } else if (error_) {
    WriteLine("e", UText(EscapeAnswer(messages_.Message(), false)));
    return;
  }
  if (!guard_.Opened()) return;
  try {
    WriteAnswers(plural);
  } catch (...) {
    error_ = true;
    messages_.DescribeCurrentException();
    WriteLine(plural ? "me" : "e", UText(EscapeAnswer(messages_.Message(), false)));
  }
}

std::string ReportQidAsker::AnswerText(const std::string& answer, bool setting, std::size_t& length) {
  if (setting) {
    const auto equals = answer.find('=');
    if (equals == std::string::npos) {
      length = 0;
      return {};
    }
    const std::string name = answer.substr(0, equals);
    std::string value = answer.substr(equals + 1);
    const UText protectedName = SensitiveSettingNames::Instance().ProtectedValueName(UText(name));
    // A secret shows only its protected form, as the setting inspector shows it.
    if (!protectedName.IsEmpty()) value = ShownProtectedSettingText(protectedName).value_or(std::string());
    const bool localIsUTF8 = !ReportIsTranscoded();
    const std::string text =
        EncodedSettingPart(UText(name), localIsUTF8) + "=" + EncodedSettingPart(UText(value), localIsUTF8);
    length = text.size();
    return text;
  }
  length = CountUTF8Characters(UText(answer));
  if (!ReportIsTranscoded() || length > answerLimit_) return answer;
  LabelledString converted;
  CharacterSetResult result = ClientTranscode::Instance().UTF8ToReport(UText(answer), converted);
  if (!result.IsSuccess()) {
    result.SetContext("transcoding UTF8ToReport in QidAsker::ReceiveEnd");
    throw result;
  }
  return std::string(converted.AsUText().View());
}

void ReportQidAsker::WriteAnswers(bool plural) {
  const std::string type = guard_.ResultTypeName();
  const bool setting = type == "setting";
  if (typeInformation_) {
    WriteLine("i", UText(type));
    timed_ = type.rfind("timed(", 0) == 0;
  }
  const bool transcoded = ReportIsTranscoded();
  const UText answerTag = plural ? UText("m") : UText();
  std::string answer;
  bool more = guard_.FirstAnswer(answer);
  if (!more && !plural) {
    WriteLine("e", "None.");
    return;
  }
  for (; more; more = guard_.NextAnswer(answer)) {
    std::size_t length = 0;
    const std::string text = AnswerText(answer, setting, length);
    if (length > answerLimit_) {
      // Too long answers are dropped, not cut.
      WriteLine(plural ? "me" : "e", "...");
      continue;
    }
    WriteLine(answerTag, UText(EscapeAnswer(UText(text), transcoded)));
  }
}
