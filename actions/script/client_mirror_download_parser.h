// The download-collection parser of the agent's real walk over an action: conditions,
// parameters and prefetch item texts are evaluated through relevance substitution, present
// downloads are verified and placed, and "execute prefetch plug-in" runs its program.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "actions/script/mirror_download_parser.h"
#include "actions/script/prefetch_plugin.h"
#include "platform/files/file_location.h"

class ActionParameterTable;
class ResourceModeSwitch;
class InspectorContext;
class Interruptor;

TVK_ACTION_SYNTAX_ERROR(ParameterCommandSyntax,
                        "Parameter command error.  Syntax should be 'parameter \"n\"=\"v\"' and parameter may not "
                        "already be defined.");
TVK_ACTION_SYNTAX_ERROR(ParameterExists, "Parameter command error.  Parameter may not already be defined.");
TVK_ACTION_SYNTAX_ERROR(ParameterTranscode, "Parameter command error.  Parameter failed transcoding.");
TVK_ACTION_SYNTAX_ERROR(IfResultIsNotBoolean, "If result is not 'true' or 'false'.");

// What the walk needs of the agent besides the evaluation context.
struct ClientCollectionHooks {
  // Where the plug-in's start, end and failure lines go; the agent's log from the options.
  std::function<void(const std::string&)> log = [](const std::string&) {};
  // Hands the downloads collected so far to the download manager before a plug-in runs.
  std::function<void(UText downloadFolderName, std::uint64_t actionId, DownloadList& list)> prepareDownloads =
      [](UText, std::uint64_t, DownloadList&) {};
  std::uint32_t plugInTimeoutSeconds = 60;
  bool plugInInterruptedRetry = false;
  // The evaluation's resource modes, switched for the length of a hash verification when the
  // walk's acceleration mode asks for it (none: no switching).
  ResourceModeSwitch* modes = nullptr;
};

// The hooks with the plug-in time-out and the interrupted-retry choice from the client options,
// logging to the agent's log (the lines name their action themselves).
ClientCollectionHooks ClientCollectionHooksFromOptions();

class ClientMirrorDownloadActionParser : public MirrorDownloadActionParser {
 public:
  // `parameters`, `context` and `interruptor` are not owned; the named folder is "named" in
  // the download folder.
  ClientMirrorDownloadActionParser(ActionCommandTable table, ActionParameterTable& parameters,
                                   InspectorContext& context, const FileLocation& downloadFolder,
                                   Interruptor& interruptor, ClientCollectionHooks hooks = {});

  bool EvaluateCondition(UText condition) override;
  void EvaluateRelevanceAsString(UText input, AutoUString<UTF8>& output) override;
  bool CollectPrefetchItems(DownloadList& list, std::uint32_t accelerationMode) override;
  bool OverridesCollectPrefetchItems() const override { return true; }
  void ProcessParameterCommand() override;
  void ProcessExecutePrefetchPlugIn(std::uint64_t actionId, UText downloadFolderName, DownloadList& list) override;

 private:
  AutoUString<UTF8> Substitute(UText text, AnswerByteMarks* marks = nullptr);

  ActionParameterTable& parameters_;
  InspectorContext& context_;
  FileLocation downloadFolder_;
  FileLocation namedFolder_;
  Interruptor& interruptor_;
  ClientCollectionHooks hooks_;
};
