// The start-up both query tools share: the process prepared as the agent prepares itself (own
// location, child reaper, file-mode mask, data and library folders, masthead location, text
// encodings). Each tool then starts the cryptographic module its own way and runs.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sites/masthead_headers/masthead_header_set.h"

class EvalContext;
class SlotCensus;

// Where the two tools differ in these steps.
struct ToolStartOptions {
  // evalq names the masthead it uses in every case; xEvalq only when it falls back to the
  // default location.
  bool announceEveryMasthead = true;
  // evalq honours "_TVKClient_ClientEncoding_OverrideToUTF8"; xEvalq keeps the locale's
  // encoding, which its text widgets share.
  bool allowUTF8Override = true;
};

// Records the program's own location and reaps finished children from now on.
void RecordToolProcess(const char* programName);

// The file-mode mask, the settings, the data and library folders, the masthead location and
// the encodings. Null after "Error: Can't find data location." went to standard error;
// otherwise the masthead's start-up read, for the cryptographic module.
std::unique_ptr<MastheadStartUpRead> PrepareToolProcess(const ToolStartOptions& options);

// `run`'s status; -1 after a failure that escaped it, reported on standard error as
// "Error: " and its message. Either tool ends with a nonzero status on any start-up failure.
int RunReportingFailure(const std::function<int()>& run);

// The query tools' census of the slots their start-up fills: the process-wide ones and the
// facet entries of `context`, a context made as the tool's mode makes it.
void TakeQueryToolSlotCensus(EvalContext& context, SlotCensus& census);
// The slots the agent fills and the query tools leave empty, each for the reason beside it in
// the list.
const std::vector<std::string>& QueryToolLeftOutSlots();
// With "EVALQSlotCensusFilePath" set, the census of `context` goes to that file, one line a
// slot ("<name> filled" or "<name> empty"); a file that cannot be written is skipped.
void WriteSlotCensusIfRequested(EvalContext& context);
