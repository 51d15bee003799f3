// MirrorDownloadActionParser walks a whole action script before the action runs and collects
// every file it downloads into the action's download list. The plain parser evaluates nothing
// (every condition true, substitutions empty); the agent's parser derives from it and gives
// the hooks their meaning: conditions, parameters, present files, plug-ins.
#pragma once

#include <cstdint>
#include <string>

#include "actions/script/action_shell_parser.h"
#include "actions/script/prefetch_items.h"

class TextMapHolder;

class MirrorDownloadActionParser : public ActionShellParser {
 public:
  // Takes a copy of the accepted download digests: later setting changes do not reach it.
  explicit MirrorDownloadActionParser(ActionCommandTable table);

  // Defines the parameter of the current "parameter" line; the plain parser does nothing.
  virtual void ProcessParameterCommand() {}
  // Runs the current "execute prefetch plug-in" line; the plain parser does nothing.
  virtual void ProcessExecutePrefetchPlugIn(std::uint64_t actionId, UText downloadFolderName, DownloadList& list);
  // Whether "collect prefetch items" and the end of the walk ask CollectPrefetchItems.
  virtual bool OverridesCollectPrefetchItems() const { return false; }

  const DigestAlgorithmList& AcceptedDigests() const { return choice_.Accepted(); }

  // Clears `list` and fills it from `script`. With assumeTrue: true when the list holds an item;
  // otherwise the answer of CollectPrefetchItems (true: downloads remain to be fetched).
  // `tolerated` decides which unknown commands are passed over (none: all of them).
  static bool CollectDownloads(MirrorDownloadActionParser& parser, UText script, DownloadList& list,
                               VersionComponents& requiredVersion, bool& hasPrefetchDownloads, std::uint64_t actionId,
                               bool assumeTrue, const TextMapHolder* tolerated, std::uint32_t accelerationMode,
                               bool preferFirstAlgorithm, UText downloadFolderName);

 private:
  struct Walk;
  bool Run(Walk& walk);
  void HandleDownloadCommand(Walk& walk);
  void HandleOtherCommand(Walk& walk, bool skip, UText& cursor, bool needsSubstitution, bool& finished,
                          bool& earlyResult);
  void FlushPending(Walk& walk);
  void ScanContinueIf(Walk& walk);
  void SubstitutePrefetchItems(Walk& walk);
  bool Finish(Walk& walk);

  DownloadHashChoice choice_;
};
