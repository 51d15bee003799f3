// The copied lines and "Q: " prefixes go to the output as they are; only the asker's answer
// lines pass through the transcoder, which is where a content encoding can lack a character.
#include "query/query_tool.h"

#include "data/system/text_file_line_reader.h"
#include "query/eval_context.h"
#include "query/evalq_guard_receiver.h"
#include "query/expression_message_maker.h"
#include "query/file_replacing_data_sink.h"
#include "query/line_transcoder.h"
#include "query/question_asker.h"
#include "query/questioner.h"
#include "query/tool_app_usage.h"
#include "text/charset/client_transcode.h"

namespace QueryTool {

namespace {

// The output's lines, each ended CR LF. Opening and placing the file are the routine's own
// steps: the Questioner ends its echo receiver when the input ends outside a question, and
// that must not place the file before the last answer is written.
class CrLfLines : public LineReceiver {
 public:
  explicit CrLfLines(DataReceiver& sink) : sink_(sink) {}
  void Begin(StreamOffset) override {}
  void ReceiveText(UText piece) override { sink_.Receive(piece); }
  void EndOfLine(OffsetRange) override { sink_.Receive("\r\n"); }
  void End(StreamOffset) override {}

 private:
  DataReceiver& sink_;
};

void WriteErrorLine(LineReceiver& output, UText prefix, const CharacterSetResult& failure) {
  output.ReceiveText(prefix);
  output.ReceiveText(UText(failure.what()));
  output.EndOfLine(OffsetRange{});
}

}  // namespace

bool EvaluateQuestionsFromFile(const FileLocation& input, const FileLocation& output, bool showErrors,
                               bool showTiming, bool evaluate, bool showTypes) {
  EvalContext context;
  ToolAppUsage::Start();
  try {
    context.FillHostTables(true);
    FileReplacingDataSink sink;
    sink.SetLocations(output, output);
    CrLfLines outputLines(sink);

    char messageBuffer[256];
    ExpressionMessageMaker messages(messageBuffer, messageBuffer + sizeof messageBuffer);
    evalqGuardReceiver guard(context, true);
    QuestionAsker asker(false);
    Questioner questioner;
    LineTranscoder transcoder(outputLines, LocalTextEncodingName(), QvfTextEncodingName(), showErrors);
    asker.Configure(&transcoder, &guard, &messages, showErrors, showTiming, evaluate, showTypes);
    questioner.SetReceivers(&outputLines, &asker);

    sink.Begin();
    questioner.Begin(0);
    try {
      ReadTextFileLines(
          input, LocalTextEncoding(),
          [&](UText line) {
            questioner.ReceiveText(line);
            questioner.EndOfLine(OffsetRange{});
          },
          [&](const CharacterSetResult& failure, UText bad) {
            // A line that is no continuation would have ended the question before it, so that
            // one is answered; a continuation leaves its question unanswered. The next line
            // starts afresh.
            if (!bad.IsEmpty() && *bad.begin != ' ' && *bad.begin != '\t') questioner.End(0);
            transcoder.EndPendingLine();
            if (showErrors) WriteErrorLine(outputLines, "E: Transcoding error (UTF-8 to QVF) - ", failure);
            questioner.Begin(0);
          });
    } catch (const CharacterSetResult& failure) {
      // The file itself could not be read as text: the input ends here.
      transcoder.EndPendingLine();
      if (showErrors) WriteErrorLine(outputLines, "E: Transcoding error (input to UTF-8) - ", failure);
    }
    questioner.End(0);
    sink.End();
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace QueryTool
