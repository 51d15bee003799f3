#include "actions/script/client_mirror_download_parser.h"

#include "actions/script/action_parameter_table.h"
#include "actions/script/present_downloads.h"
#include "query/relevance_substitution.h"
#include "text/strings/text_range_utilities.h"

ClientMirrorDownloadActionParser::ClientMirrorDownloadActionParser(ActionCommandTable table,
                                                                   ActionParameterTable& parameters,
                                                                   InspectorContext& context,
                                                                   const FileLocation& downloadFolder,
                                                                   Interruptor& interruptor,
                                                                   ClientCollectionHooks hooks)
    : MirrorDownloadActionParser(table),
      parameters_(parameters),
      context_(context),
      downloadFolder_(downloadFolder),
      namedFolder_(downloadFolder, UText("named")),
      interruptor_(interruptor),
      hooks_(std::move(hooks)) {}

AutoUString<UTF8> ClientMirrorDownloadActionParser::Substitute(UText text, AnswerByteMarks* marks) {
  AutoUString<UTF8> result;
  if (!RelevanceSubstitution::SubstituteStrings(text, result, context_, {}, {}, marks))
    throw SubstitutionError(LineNumber());
  return result;
}

bool ClientMirrorDownloadActionParser::EvaluateCondition(UText condition) {
  const AutoUString<UTF8> value = Substitute(condition);
  const UText word = TrimWhitespace(value.AsUText());
  if (UTextEqualsIgnoringCase(word, "true")) return true;
  if (UTextEqualsIgnoringCase(word, "false")) return false;
  throw IfResultIsNotBoolean(LineNumber());
}

void ClientMirrorDownloadActionParser::EvaluateRelevanceAsString(UText input, AutoUString<UTF8>& output) {
  const AutoUString<UTF8> value = Substitute(input);
  output = TrimWhitespace(value.AsUText());
}

bool ClientMirrorDownloadActionParser::CollectPrefetchItems(DownloadList& list, std::uint32_t) {
  return PlacePresentDownloads(list, downloadFolder_, namedFolder_, interruptor_);
}

void ClientMirrorDownloadActionParser::ProcessParameterCommand() {
  const AutoUString<UTF8> line = Substitute(ArgumentText());
  switch (parameters_.Add(line.AsUText(), false)) {
    case ActionParameterAddResult::NotAParameterLine: throw ParameterCommandSyntax(LineNumber());
    case ActionParameterAddResult::NameExists: throw ParameterExists(LineNumber());
    case ActionParameterAddResult::TranscodingFailed: throw ParameterTranscode(LineNumber());
    default: return;
  }
}

void ClientMirrorDownloadActionParser::ProcessExecutePrefetchPlugIn(std::uint64_t actionId, UText downloadFolderName,
                                                                    DownloadList& list) {
  hooks_.prepareDownloads(downloadFolderName, actionId, list);
  AnswerByteMarks marks;
  AutoUString<UTF8> command;
  if (!RelevanceSubstitution::SubstituteStrings(ArgumentText(), command, context_, {}, {}, &marks))
    throw ExecutePrefetchPlugInRelevanceFailed(LineNumber());
  PrefetchPlugInRequest request;
  request.line = LineNumber();
  request.written = ArgumentText();
  request.substituted = command.AsUText();
  request.marks = &marks;
  request.actionId = actionId;
  request.timeoutSeconds = hooks_.plugInTimeoutSeconds;
  request.interruptedRetry = hooks_.plugInInterruptedRetry;
  ExecutePrefetchPlugIn(request, hooks_.log);
}
