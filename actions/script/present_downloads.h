// The downloads of an action that are already on disk: each active item whose content file is
// present is verified against its digest and placed under its names in the action's named
// folder; a file that fails is deleted and reported with its position in the list.
#pragma once

#include <cstdint>
#include <string>

#include "actions/script/action_syntax_error.h"
#include "platform/files/file_location.h"

class DownloadList;
class HashVerifyAcceleration;
class Interruptor;

// The content of one or more present files differed from the digest the action names.
class DownloadHashMismatchErrorInfo : public ActionSyntaxError {
 public:
  // `computedHashes` and `positions` (1-based, in list order) are each joined by ", ".
  DownloadHashMismatchErrorInfo(std::string computedHashes, std::string positions)
      : ActionSyntaxError(0, "Download Hash Mismatch was encountered."),
        computedHashes_(std::move(computedHashes)),
        positions_(std::move(positions)) {}

  const std::string& ComputedHashes() const { return computedHashes_; }
  const std::string& Positions() const { return positions_; }

 private:
  std::string computedHashes_;
  std::string positions_;
};

// Verifies and places what is present; true while downloads remain to be fetched. Raises
// DownloadHashMismatchErrorInfo after deleting every file that failed.
// `acceleration`, when given, may switch the evaluation to a faster mode before the first
// file is verified; the mode is switched back on every way out.
bool PlacePresentDownloads(DownloadList& list, const FileLocation& downloadFolder, const FileLocation& namedFolder,
                           Interruptor& interruptor, HashVerifyAcceleration* acceleration = nullptr);
