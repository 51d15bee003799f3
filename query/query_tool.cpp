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
#include "xml/mime/transfer_decodings.h"

namespace QueryTool {

namespace {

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
    // No site database is kept yet, so there is no stored site data to load.
    FileReplacingDataSink sink;
    sink.SetLocations(output, output);
    LineFlattener flattener;
    flattener.Reset("\r\n", sink);

    char messageBuffer[256];
    ExpressionMessageMaker messages(messageBuffer, messageBuffer + sizeof messageBuffer);
    evalqGuardReceiver guard(context, true);
    QuestionAsker asker(false);
    Questioner questioner;
    LineTranscoder transcoder(flattener, LocalTextEncodingName(), QvfTextEncodingName(), showErrors);
    asker.Configure(&transcoder, &guard, &messages, showErrors, showTiming, evaluate, showTypes);
    questioner.SetReceivers(&flattener, &asker);

    flattener.Begin(0);
    questioner.Begin(0);
    TextFileLineReader lines;
    bool opened = false;
    for (;;) {
      try {
        if (opened) {
          lines.Advance();
        } else {
          opened = true;
          lines.Open(input, LocalTextEncoding());
        }
      } catch (const CharacterSetResult& failure) {
        // A line that is no continuation would have ended the question before it, so that one
        // is answered; a continuation leaves its question unanswered. The next line starts
        // afresh.
        UText bad = lines.FailedLine();
        if (!bad.IsEmpty() && *bad.begin != ' ' && *bad.begin != '\t') questioner.End(0);
        transcoder.EndPendingLine();
        if (showErrors) WriteErrorLine(flattener, "E: Transcoding error (UTF-8 to QVF) - ", failure);
        questioner.Begin(0);
        if (lines.HasLine()) continue;
        break;
      }
      if (!lines.HasLine()) break;
      questioner.ReceiveText(lines.Line());
      questioner.EndOfLine(OffsetRange{});
    }
    questioner.End(0);
    flattener.End(0);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace QueryTool
