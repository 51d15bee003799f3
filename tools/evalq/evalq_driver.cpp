// The two modes a person runs: both are thin drivers around the line format's reader and asker,
// one guard, one message maker and the output sink, on the evaluation context main built.
#include "tools/evalq/evalq_driver.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>

#include "data/system/text_file_line_reader.h"
#include "platform/files/file_error.h"
#include "platform/files/storage_locations.h"
#include "platform/local_text.h"
#include "query/eval_context.h"
#include "query/evalq_guard_receiver.h"
#include "query/expression_message_maker.h"
#include "query/question_asker.h"
#include "query/questioner.h"
#include "query/tool_app_usage.h"
#include "text/charset/client_transcode.h"
#include "text/charset/text_encoding.h"
#include "tools/evalq/cout_line_receiver.h"
#include "tools/evalq/inspector_dump.h"
#include "tools/evalq/interactive_interrupt.h"
#include "tools/evalq/standard_input.h"

namespace {

FileLocation OutputLocation(const std::string& name) { return name.empty() ? FileLocation() : FileLocation(name); }

// The objects of one run, in the order they are built (and destroyed in reverse: the visitor,
// which writes the catalogue, goes while the sink still exists).
struct ModeObjects {
  CoutLineReceiver sink;
  char messageBuffer[256];
  ExpressionMessageMaker messages{messageBuffer, messageBuffer + sizeof messageBuffer};
  evalqGuardReceiver guard;
  QuestionAsker asker{false};
  Questioner questioner;
  EVALQExpressionVisitor visitor;

  ModeObjects(const EvalqDriver& driver, EvalContext& context)
      : sink(OutputLocation(driver.outputName)), guard(context, true) {}

  void WriteLine(UText text) {
    sink.ReceiveText(text);
    sink.EndOfLine(OffsetRange{});
  }

  void AttachDump() {
    try {
      if (DumpInspectorsIfRequested(visitor)) asker.SetObserver(&visitor);
    } catch (const InvalidInspectorsDumpFile& failure) {
      WriteLine(UText(std::string("E: ") + failure.Message()));
    } catch (...) {
      WriteLine("E: Unable to use the file path from variable EVALQDumpInspectorsFilePath");
    }
  }

  void Connect(bool showTiming, bool showTypes) {
    asker.Configure(&sink, &guard, &messages, true, showTiming, true, showTypes);
    questioner.SetReceivers(&sink, &asker);
  }

  // The report stands on a line of its own, also after a prompt or a question left unanswered.
  void ReportCharacterSetError(const CharacterSetResult& failure, UText fileName = UText()) {
    if (!sink.AtLineStart()) sink.EndOfLine(OffsetRange{});
    sink.ReceiveText("E: Relevance expressions are restricted to QVF character set. ");
    sink.ReceiveText("Invalid character: ");
    if (!failure.Offending().empty()) sink.ReceiveText(UText(failure.Offending()));
    if (!fileName.IsEmpty()) {
      sink.ReceiveText(" included in file: ");
      sink.ReceiveText(fileName);
    }
    sink.EndOfLine(OffsetRange{});
  }
};

// The line without its break: the break is not part of the question.
UText WithoutLineBreak(const std::string& line) {
  UText text(line);
  while (!text.IsEmpty() && (text.end[-1] == '\n' || text.end[-1] == '\r')) --text.end;
  return text;
}

// A typed line in UTF-8, when every character of it fits the content character set.
std::optional<CharacterSetResult> ConvertTypedLine(UText line, TextEncoding& local, TextEncoding& content,
                                                   std::string& utf8) {
  UTF8String converted;
  CharacterSetResult result = local.ToUTF8(line, converted);
  if (!result.IsSuccess()) return result;
  UText text = TextOf(converted);
  ByteString inContent;
  result = content.FromUTF8(text, inContent);
  if (!result.IsSuccess()) return result;
  utf8.assign(text.begin, text.Length());
  return std::nullopt;
}

// Feeds one query file's lines to the Questioner; a line that is not text in the content
// encoding is reported and the file goes on. Raises the failure when the file cannot be read
// as text at all (the rest of it is skipped).
void EvaluateFile(ModeObjects& mode, const FileLocation& location) {
  ReadTextFileLines(
      location, QvfTextEncoding(),
      [&](UText line) {
        if (!line.IsEmpty()) mode.questioner.ReceiveText(line);
        mode.questioner.EndOfLine(OffsetRange{});
      },
      [&](const CharacterSetResult& failure, UText bad) {
        // A line that is no continuation would have ended the question before it: answer it.
        if (!bad.IsEmpty() && *bad.begin != ' ' && *bad.begin != '\t') mode.questioner.End(0);
        mode.ReportCharacterSetError(failure);
        mode.questioner.Begin(0);
      });
}

}  // namespace

void EvalqDriver::RunInteractive(EvalContext& context) {
  ModeObjects mode(*this, context);
  mode.AttachDump();
  mode.Connect(true, showTypes);
  ToolAppUsage::Start();
  mode.questioner.Begin(0);

  // A line editor shows the prompt and the typing itself; the sink then drops the prompt and
  // the asker does not echo the question a second time.
  bool editing = mode.sink.WritesToStandardOutput() && IsLineEditingAvailable();
  if (editing) {
    mode.sink.SetLinePrefix("Q: ");
    mode.asker.SetEcho(false);
  }
  TextEncoding local(LocalTextEncodingName(), InvalidCharacterAction::Stop);
  TextEncoding content(QvfTextEncodingName(), InvalidCharacterAction::Stop);
  // Only a person at a terminal presses Ctrl-C to get the prompt back; elsewhere it ends the tool.
  const bool catchInterrupts = isatty(STDIN_FILENO);
  if (catchInterrupts) InteractiveInterrupt::Catch();
  for (;;) {
    mode.questioner.ReceiveText("Q: ");
    bool atEnd = false;
    bool interrupted = false;
    // A Ctrl-C that came after the evaluation's last check counts as one at the prompt.
    std::string line;
    if (InteractiveInterrupt::Count() >= 2 || InteractiveInterrupt::Unhandled())
      interrupted = true;
    else
      line = ReadPromptedLine("Q: ", atEnd, catchInterrupts ? &interrupted : nullptr);
    if (atEnd) break;
    if (interrupted) {
      InteractiveInterrupt::Handled();
      mode.sink.EndOfLine(OffsetRange{});
      if (InteractiveInterrupt::Count() >= 2) break;
      std::fputs("(Ctrl-C again or Ctrl-D ends evalq)\n", stderr);
      mode.questioner.Begin(0);
      continue;
    }
    InteractiveInterrupt::LineEntered();
    std::string utf8;
    std::optional<CharacterSetResult> failure;
    try {
      failure = ConvertTypedLine(WithoutLineBreak(line), local, content, utf8);
    } catch (const CharacterSetResult& raised) {
      failure = raised;
    }
    ToolAppUsage::MarkForRefresh();
    mode.asker.RestartTimer();
    if (failure) {
      mode.ReportCharacterSetError(*failure);
      mode.questioner.Begin(0);
      continue;
    }
    mode.questioner.ReceiveText(UText(utf8));
    mode.questioner.EndOfLine(OffsetRange{});
  }
  ReleaseLineEditing();
}

bool EvalqDriver::EvaluateFiles(EvalContext& context) {
  if (inputFiles.empty()) return true;
  ToolAppUsage::Start();
  ModeObjects mode(*this, context);
  mode.AttachDump();
  mode.Connect(timing, showTypes);
  mode.questioner.Begin(0);

  bool allRead = true;
  for (const std::string& name : inputFiles) {
    const std::string localName = LocalText::UTF8ToLocal8Bit(UText(name));
    try {
      EvaluateFile(mode, FileLocation(name));
      mode.questioner.End(0);
    } catch (const FileIOError& failure) {
      // What perror writes, with the error the reading met rather than whatever errno holds now.
      errno = failure.Code();
      std::perror(localName.c_str());
      allRead = false;
    } catch (const CharacterSetResult& failure) {
      mode.ReportCharacterSetError(failure, UText(localName));
      mode.questioner.Begin(0);
    }
  }
  return allRead;
}
