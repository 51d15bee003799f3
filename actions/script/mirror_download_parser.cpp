#include "actions/script/mirror_download_parser.h"

#include <string>

#include "actions/downloads/download_item.h"
#include "actions/script/prefix_set.h"
#include "data/url/url_encoding.h"
#include "platform/files/file_location.h"
#include "text/strings/text_range_utilities.h"
#include "text/strings/utf8_validity.h"

using Id = ActionCommandId;

namespace {

constexpr const char* kNoHash = "sha1:null";
constexpr const char* kNoSize = "size:null";

// Every byte but "%": re-encoding a decoded text keeps only its percent signs escaped.
const CharacterSet& AllButPercent() {
  static const CharacterSet set = [] {
    CharacterSet out;
    for (unsigned v = 0; v < 256; ++v)
      if (v != '%') out.Add(static_cast<unsigned char>(v));
    return out;
  }();
  return set;
}

}  // namespace

struct MirrorDownloadActionParser::Walk {
  Walk(UText script, DownloadList& downloads, VersionComponents& version, bool& hasDownloads, std::uint64_t id,
       bool assume, const TextMapHolder* prefixes, std::uint32_t acceleration, UText folderName)
      : cursor(script), list(downloads), requiredVersion(version), hasPrefetchDownloads(hasDownloads), actionId(id),
        assumeTrue(assume), tolerated(prefixes), accelerationMode(acceleration), downloadFolderName(folderName) {}

  UText cursor;
  DownloadList& list;
  VersionComponents& requiredVersion;
  bool& hasPrefetchDownloads;
  std::uint64_t actionId;
  bool assumeTrue;
  const TextMapHolder* tolerated;
  std::uint32_t accelerationMode;
  UText downloadFolderName;

  std::string name;
  std::string size = kNoSize;
  std::string hash = kNoHash;
  std::string url;
  // The line of the command that left the pending download.
  std::uint16_t line = 0;
  bool active = true;
  bool sizeOpen = false;
  bool hashOpen = false;
  std::uint16_t bodyLines = 0;

  void ResetPending() {
    name.clear();
    url.clear();
    hash = kNoHash;
    size = kNoSize;
  }
};

MirrorDownloadActionParser::MirrorDownloadActionParser(ActionCommandTable table)
    : ActionShellParser(table), choice_(TheSigningDigestSettings().DownloadDigests(), false) {}

void MirrorDownloadActionParser::ProcessExecutePrefetchPlugIn(std::uint64_t, UText, DownloadList&) {}

bool MirrorDownloadActionParser::CollectDownloads(MirrorDownloadActionParser& parser, UText script, DownloadList& list,
                                                  VersionComponents& requiredVersion, bool& hasPrefetchDownloads,
                                                  std::uint64_t actionId, bool assumeTrue,
                                                  const TextMapHolder* tolerated, std::uint32_t accelerationMode,
                                                  bool preferFirstAlgorithm, UText downloadFolderName) {
  parser.choice_ = DownloadHashChoice(parser.choice_.Accepted(), preferFirstAlgorithm);
  Walk walk(script, list, requiredVersion, hasPrefetchDownloads, actionId, assumeTrue, tolerated, accelerationMode,
            downloadFolderName);
  try {
    return parser.Run(walk);
  } catch (const ActionSyntaxError&) {
    throw;
  } catch (const IllegalFileName&) {
    throw ActionSyntaxIllegalFileNameError(parser.LineNumber());
  } catch (const std::exception&) {
    throw NonSpecificSyntaxError(parser.LineNumber());
  }
}

bool MirrorDownloadActionParser::Run(Walk& walk) {
  walk.list.Clear();
  walk.requiredVersion = VersionComponents{{0, 0, 0, 0}, 4};
  walk.ResetPending();
  while (!walk.cursor.IsEmpty()) {
    const UText before = walk.cursor;
    bool parsed = false;
    try {
      parsed = ParseCommand(walk.cursor);
    } catch (const UnknownCommand&) {
      // Only whitespace was left (after a body, say): the script has ended here, as it does
      // when its commands run, and no prefix set refuses that.
      if (!ArgumentText().IsEmpty() && !StartsWithAnyPrefix(walk.tolerated, UText(before.begin, walk.cursor.end)))
        throw;
    }
    bool isPrefetchDownload = false;
    bool needsSubstitution = false;
    const bool skip = ProcessControlFlow(walk.cursor, walk.bodyLines, isPrefetchDownload, needsSubstitution,
                                         walk.assumeTrue);
    if (!parsed) continue;
    if (isPrefetchDownload) {
      HandleDownloadCommand(walk);
      continue;
    }
    bool finished = false;
    bool earlyResult = false;
    HandleOtherCommand(walk, skip, walk.cursor, needsSubstitution, finished, earlyResult);
    if (finished) return earlyResult;
  }
  return Finish(walk);
}

void MirrorDownloadActionParser::FlushPending(Walk& walk) {
  if (walk.url.empty()) return;
  const std::uint16_t line = LineNumber();
  ValidateDownloadName(line, UText(walk.name));
  ValidateSizeArgument(line, UText(walk.size));
  if (!walk.assumeTrue)
    CheckDownloadConflicts(line, walk.list, UText(walk.name), UText(walk.size), UText(walk.hash), UText(walk.url),
                           walk.active);
  ValidateHashAlgorithm(line, choice_, UText(walk.hash));
  walk.list.AddNumbered(UText(walk.url), UText(walk.size), UText(walk.hash), UText(walk.name), walk.active, false)
      .line = walk.line;
  walk.ResetPending();
}

void MirrorDownloadActionParser::HandleDownloadCommand(Walk& walk) {
  walk.hasPrefetchDownloads = true;
  FlushPending(walk);
  walk.ResetPending();
  choice_.Restart();
  walk.active = BranchActive();
  const std::uint16_t line = LineNumber();
  walk.line = line;
  const std::uint32_t first = walk.list.Count();
  ActionTokenCursor tokens;
  switch (CommandId()) {
    case Id::Download:
      for (UText t = ActionTokenCursor::First(tokens, ArgumentText(), false); !t.IsEmpty();
           t = ActionTokenCursor::Next(tokens, false)) {
        if (UTextEquals(t, "save") || UTextEquals(t, "open")) continue;
        walk.url = t.ToStdString();
        break;
      }
      break;
    case Id::DownloadAs:
      walk.name = ActionTokenCursor::First(tokens, ArgumentText(), false).ToStdString();
      walk.url = ActionTokenCursor::Next(tokens, false).ToStdString();
      break;
    case Id::Prefetch:
      ParsePrefetchCommand(line, choice_, ArgumentText(), walk.list, walk.active, walk.assumeTrue);
      break;
    case Id::AddNoHashPrefetchItem:
      ParseNoHashPrefetchItem(line, ArgumentText(), walk.list, walk.active, walk.assumeTrue);
      break;
    case Id::AddPrefetchItem:
      ParsePrefetchItems(line, choice_, ArgumentText(), walk.list, walk.active, true, walk.assumeTrue);
      break;
    default:
      break;
  }
  for (std::uint32_t i = first; i < walk.list.Count(); ++i) walk.list.At(i).line = line;
  walk.sizeOpen = true;
  walk.hashOpen = true;
}

void MirrorDownloadActionParser::HandleOtherCommand(Walk& walk, bool skip, UText& cursor, bool needsSubstitution,
                                                    bool& finished, bool& earlyResult) {
  const bool active = BranchActive();
  const Id id = CommandId();
  if (id == Id::ContinueIf) {
    ScanContinueIf(walk);
    return;
  }
  if (id == Id::AddPrefetchItem && needsSubstitution) {
    walk.hasPrefetchDownloads = true;
    if (!walk.assumeTrue && active) SubstitutePrefetchItems(walk);
    return;
  }
  if (!walk.assumeTrue) {
    switch (id) {
      case Id::CollectPrefetchItems:
        if (!active) return;
        if (!OverridesCollectPrefetchItems() || CollectPrefetchItems(walk.list, walk.accelerationMode)) {
          finished = true;
          earlyResult = true;
        }
        return;
      case Id::ExecutePrefetchPlugIn:
        if (active) ProcessExecutePrefetchPlugIn(walk.actionId, walk.downloadFolderName, walk.list);
        return;
      case Id::EndPrefetchBlock:
        finished = true;
        earlyResult = Finish(walk);
        return;
      case Id::Parameter:
        if (active) ProcessParameterCommand();
        return;
      default:
        break;
    }
  }
  if (skip) return;
  if (id == Id::CreateFileUntil) SkipCreateFileBody(cursor, walk.bodyLines);
  if (id == Id::Override) SkipOverrideBlock(cursor, walk.bodyLines);
}

void MirrorDownloadActionParser::ScanContinueIf(Walk& walk) {
  bool sizeExpected = false;
  bool hashExpected = false;
  bool operatorExpected = false;
  ActionTokenCursor tokens;
  for (UText t = ActionTokenCursor::First(tokens, ArgumentText(), false); !t.IsEmpty();
       t = ActionTokenCursor::Next(tokens, false)) {
    if (!walk.sizeOpen && !walk.hashOpen) return;
    while (!t.IsEmpty() && (*t.begin == '(' || *t.begin == '{')) ++t.begin;
    auto trimmed = [](UText v) {
      while (!v.IsEmpty() && (v.end[-1] == ')' || v.end[-1] == '}')) --v.end;
      return v;
    };
    if (UTextEqualsIgnoringCase(t, "sha1")) {
      hashExpected = operatorExpected = true;
      sizeExpected = false;
    } else if (UTextEqualsIgnoringCase(t, "size")) {
      sizeExpected = operatorExpected = true;
      hashExpected = false;
    } else if (operatorExpected) {
      if (UTextEquals(t, "=") || UTextEqualsIgnoringCase(t, "is") || UTextEqualsIgnoringCase(t, "equals"))
        operatorExpected = false;
    } else if (hashExpected) {
      const UText value = trimmed(t);
      walk.hash = "sha1:" + value.ToStdString();
      if (!StartsWithIgnoringCase(value, "parameter")) ValidateHashArgument(UText(walk.hash), LineNumber());
      hashExpected = walk.hashOpen = false;
    } else if (sizeExpected) {
      walk.size = "size:" + trimmed(t).ToStdString();
      sizeExpected = walk.sizeOpen = false;
    }
  }
}

void MirrorDownloadActionParser::SubstitutePrefetchItems(Walk& walk) {
  const UText argument = ArgumentText();
  const AutoUString<UTF8> decoded = UrlDecodeBytes(argument);
  AutoUString<UTF8> input;
  if (IsValidUTF8(decoded.AsUText()))
    input = UrlEncodeBytes(decoded.AsUText(), AllButPercent());
  else
    input = AutoUString<UTF8>(argument);
  AutoUString<UTF8> output;
  EvaluateRelevanceAsString(input.AsUText(), output);
  choice_.Restart();
  ParsePrefetchItems(LineNumber(), choice_, output.AsUText(), walk.list, true, false, false);
}

bool MirrorDownloadActionParser::Finish(Walk& walk) {
  walk.requiredVersion = RequiredVersion();
  FlushPending(walk);
  walk.list.complete = true;
  if (walk.assumeTrue) return walk.list.Count() != 0;
  return OverridesCollectPrefetchItems() ? CollectPrefetchItems(walk.list, walk.accelerationMode) : true;
}
