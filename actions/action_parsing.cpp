// Finding an action's script in its content file.
#include "actions/action_parsing.h"

#include <cctype>
#include <string_view>

#include "actions/action_notation.h"
#include "actions/action_working_record.h"
#include "actions/action_group_headers.h"
#include "actions/action_list.h"
#include "actions/script/action_parameter_table.h"
#include "crypto/client/client_authentication.h"
#include "crypto/file_metadata.h"
#include "sites/client_directories.h"
#include "sites/file_list_reading.h"
#include "sites/std_file_list.h"
#include "actions/action_lifecycle.h"
#include "actions/action_manager_state.h"
#include "actions/action_state_records.h"
#include "data/binary/binary_primitives.h"
#include "data/streams/file_feeding.h"
#include "data/url/url_encoding.h"
#include "platform/files/file_error.h"
#include "sites/site.h"
#include "text/charset/client_transcode.h"
#include "text/strings/const_data_capacity_exceeded.h"
#include "data/url/url_coding_filters.h"
#include "agent/core/client_log.h"
#include "sites/content/advice_list.h"
#include "sites/content/content_fillers.h"
#include "sites/content/message_file.h"
#include "xml/mime/content_messages.h"
#include "xml/mime/media_type.h"

bool ParseAction(AdviceItem& item, ActionLocation& script, ActionLocation& second, std::string& text) {
  script = ActionLocation();
  second = ActionLocation();
  if (!item.file) return false;
  try {
    AnalysisSet set;
    ActionContentFiller filler(set, *item.file, item.rangeStart, item.rangeEnd);
    if (filler.foundNewStyleAnalysis || filler.foundAnalysisTemplate) return false;
    if (set.kind != MediaType::kMultipartRelated || set.parts.size() != 1 ||
        set.parts[0].code != ContentCodes::kAction)
      return false;
    script = ActionLocation{set.parts[0].body, set.parts[0].end};
    if (set.bodyPosition != 0 && set.bodyPosition != set.endPosition)
      second = ActionLocation{set.bodyPosition, set.endPosition};
    text = set.title;
    return true;
  } catch (const MessageFileError&) {
    LogMessage(UText("MFE: Turning FileIOError into MessageFileError in ParseAction"));
    throw;
  } catch (const std::exception&) {
    return false;
  }
}

void ReadActionHeaders(AdviceItem& item, const ActionLocation& script, ActionWorkingRecord& record,
                       ActionFieldServices& services, bool allConstraints, bool parametersOnly) {
  record.headers = std::make_shared<ActionHeaderFields>();
  if (!item.file || !script.Present()) return;
  URLDecoder percentDecoder;
  ActionFieldReceiver receiver(*record.headers, services, percentDecoder, allConstraints, parametersOnly);
  MessageFile& file = *item.file;
  file.Open();
  try {
    ParseMessageInto(file.location, receiver, script.begin, script.end);
  } catch (const FileIOError&) {
    file.ReleaseUse();
    TurnIntoMessageFileError(file, "ReadActionHeaders");
  } catch (...) {
    file.ReleaseUse();
    throw;
  }
  file.ReleaseUse();
  if (record.headers->contentTypeCode != 0) record.scriptType = record.headers->contentTypeCode;
}

std::string ReadActionBytes(AdviceItem& item, const ActionLocation& location, const char* routine) {
  if (!item.file || location.end <= location.begin) return std::string();
  const std::uint64_t count = location.end - location.begin;
  if (count >= (std::uint64_t{1} << 32)) throw RequiredValueWouldOverflow();
  std::string bytes(static_cast<std::size_t>(count), '\0');
  MessageFile& file = *item.file;
  file.Open();
  try {
    ReadFileRange(file.Path(), location.begin, bytes.data(), count);
  } catch (...) {
    file.ReleaseUse();
    TurnIntoMessageFileError(file, routine);
  }
  file.ReleaseUse();
  return bytes;
}

bool ItemBytesInsideFile(AdviceItem& item, const char* routine) {
  if (!item.file) return false;
  MessageFile& file = *item.file;
  std::uint64_t size = 0;
  try {
    const MessageFileUse use(file);
    size = file.Path().Size();
  } catch (...) {
    TurnIntoMessageFileError(file, routine);
  }
  return size == ~std::uint64_t{0} || (item.rangeStart <= item.rangeEnd && item.rangeEnd <= size);
}

std::int64_t HeaderIssueDate(const ActionHeaderFields& headers, bool& found) {
  ActionParameterTable parameters;
  for (const std::string& line : headers.parameterLines) parameters.Add(UText(line), false);
  return ActionRecord::IssueDate(parameters, found);
}

std::size_t EntityBodyStart(const std::string& text) {
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
    std::size_t next = at + 1;
    if (next < text.size() && text[next] == '\r') ++next;
    if (next < text.size() && text[next] == '\n') return next + 1;
  }
  return std::string::npos;
}

ActionLocation SignedContentOf(const std::string& body, const ActionLocation& at) {
  const std::size_t headerEnd = EntityBodyStart(body);
  if (headerEnd == std::string::npos) return at;
  const std::string header = body.substr(0, headerEnd);
  std::string lower = header;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::size_t b = lower.find("boundary=");
  if (lower.find("multipart/signed") == std::string::npos || b == std::string::npos) return at;
  b += 9;
  std::string boundary;
  if (b < header.size() && header[b] == '"') {
    const std::size_t close = header.find('"', b + 1);
    if (close == std::string::npos) return at;
    boundary = header.substr(b + 1, close - b - 1);
  } else {
    const std::size_t stop = header.find_first_of("; \t\r\n", b);
    boundary = header.substr(b, stop == std::string::npos ? std::string::npos : stop - b);
  }
  const std::string delimiter = "\n--" + boundary;
  const std::size_t opening = body.find(delimiter, headerEnd - 1);
  if (boundary.empty() || opening == std::string::npos) return at;
  const std::size_t start = body.find('\n', opening + delimiter.size());
  if (start == std::string::npos) return at;
  std::size_t end = body.find(delimiter, start);
  if (end == std::string::npos) return at;
  if (end > start && body[end - 1] == '\r') --end;
  return ActionLocation{at.begin + start + 1, at.begin + end};
}

namespace {

// A member's action part as its site file holds it: the part, where its signed content lies,
// the part's bytes and the headers of its script entity.
struct MemberPart {
  ActionLocation part;
  ActionLocation script;
  std::string bytes;
  ActionWorkingRecord record;
};

// False when the member's message has not the action form.
bool ReadMemberPart(AdviceItem& member, ActionFieldServices& services, MemberPart& out, const char* routine) {
  ActionLocation second;
  std::string text;
  if (!ParseAction(member, out.part, second, text)) return false;
  out.bytes = ReadActionBytes(member, out.part, routine);
  out.script = SignedContentOf(out.bytes, out.part);
  ReadActionHeaders(member, out.script, out.record, services);
  return true;
}

// The restart command of the part's script; none when the script does not transcode.
ScriptRestartCommand RestartCommandOf(const MemberPart& member, ActionFieldServices& services, const char* routine) {
  // The script is the part's body, behind its headers (the offset counts from the part).
  ActionLocation body = member.script;
  if (member.record.headers->bodyStart <= member.script.end - member.script.begin)
    body.begin += member.record.headers->bodyStart;
  const std::string scriptBytes = member.bytes.substr(static_cast<std::size_t>(body.begin - member.part.begin),
                                                      static_cast<std::size_t>(body.end - body.begin));
  std::string utf8;
  if (!services.TranscodeQvfToUTF8(UText(scriptBytes), utf8, UText(routine))) return {};
  return FindRestartCommand(UText(utf8));
}

// Whether the item's own header block names it a group's start or end part.
bool IsGroupStartOrEndPart(const AdviceItem& item) {
  ActionGroupHeaders headers;
  if (!ReadItemHeaderBlock(item, headers)) return false;
  const std::string_view component = headers.componentType.Text().View();
  return component == "Group StartAction" || component == "Group EndAction";
}

}  // namespace

namespace ActionManager {

void CollectGroupMembers(std::uint32_t groupIndex, GroupMembers& members, bool wantIssueDate,
                         ActionFieldServices& services) {
  members.count = 0;
  members.idList.clear();
  members.issueDateFound = false;
  members.issueDate = 0;
  AdviceList* list = AdviceList::Existing();
  if (!list) return;
  for (std::uint32_t n = 0;; ++n) {
    const std::uint32_t index = MessageItemTable::NextValid(groupIndex, n);
    if (index >= list->Count()) break;
    AdviceItem& member = list->At(index);
    if (members.count++ != 0) members.idList += ",";
    members.idList += std::to_string(member.itemId);
    const bool dateWanted = wantIssueDate && !members.issueDateFound;
    if (!dateWanted && members.restartKind != 0) continue;
    MemberPart part;
    if (!ReadMemberPart(member, services, part, "CollectGroupMembers")) continue;
    if (dateWanted) members.issueDate = HeaderIssueDate(*part.record.headers, members.issueDateFound);
    if (members.restartKind != 0) continue;
    const ScriptRestartCommand restart = RestartCommandOf(part, services, "CollectGroupMembers");
    if (restart.found) members.restartKind = restart.commandId;
  }
}

ScriptRestartCommand GroupRestartCommand(std::uint32_t groupIndex, ActionFieldServices& services) {
  AdviceList* list = AdviceList::Existing();
  if (!list) return {};
  for (std::uint32_t n = 0;; ++n) {
    const std::uint32_t index = MessageItemTable::NextValid(groupIndex, n);
    if (index >= list->Count()) return {};
    AdviceItem& part = list->At(index);
    if (!IsGroupStartOrEndPart(part)) continue;
    MemberPart read;
    if (!ReadMemberPart(part, services, read, "GroupRestartCommand")) continue;
    const ScriptRestartCommand restart = RestartCommandOf(read, services, "GroupRestartCommand");
    if (restart.found) return restart;
  }
}

}  // namespace ActionManager

namespace ActionManager {

namespace {

// A percent-encoded header text in the content character set, as UTF-8.
std::string DecodeHeaderText(const std::string& text, const IANANamedTextEncoding& encoding) {
  return UrlDecodeToText(UText(text), encoding, InvalidCharacterAction::Substitute).AsUText().ToStdString();
}

}  // namespace

const SymmetricCipherSpec& SecureParameterKey(ActionEntry& entry, AdviceItem& item) {
  if (entry.secureParameterKeyKnown) return entry.secureParameterKey;
  // Known before it is computed: a failed attempt is not repeated for this entry.
  entry.secureParameterKeyKnown = true;
  try {
    if (!item.file || !item.file->site) throw ActionParameterDecryptionFailure();
    STDFileList list;
    ReadMultipartFileList(ClientDirectories::FileListLocation(ClientDirectories::PathInLocalDir(item.file->site->SiteFolder())), list);
    const FileListEntry* listed = list.Find(item.file->fileName);
    if (!listed) throw ActionParameterDecryptionFailure();
    FileListEntry decrypted = *listed;
    CertificateBundle material = GetClientAuthenticationMaterial();
    if (!material.clientKey) throw ActionParameterDecryptionFailure();
    DecryptFileListEntryMetadata(decrypted, material.clientKey);
    if (!decrypted.metadataDecrypted) throw ActionParameterDecryptionFailure();
    UText transform(decrypted.transform);
    entry.secureParameterKey = ParseAgentTransform(transform);
    return entry.secureParameterKey;
  } catch (const std::exception&) {
    throw ActionParameterDecryptionFailure();
  }
}

ActionHistory::ActionRow HistoryRowFromHeaders(const ActionHeaderFields& headers, std::int32_t scriptType) {
  ActionHistory::ActionRow row;
  bool dated = false;
  row.issuedTime = HeaderIssueDate(headers, dated);
  const std::string encodingName = ClientTranscode::Instance().QvfEncodingName();
  if (encodingName.size() > 48) throw ConstDataCapacityExceeded();
  const IANANamedTextEncoding encoding{UText(encodingName)};
  row.issuer = DecodeHeaderText(headers.issuerName, encoding);
  row.name = DecodeHeaderText(headers.uiName.empty() ? headers.shortDescription : headers.uiName, encoding);
  row.scriptTypeCode = scriptType;
  row.trivial = headers.trivial;
  return row;
}

ActionHistory::ActionRow ItemHistoryRow(std::uint32_t itemIndex, ActionGroupHeaders* groupHeaders,
                                        ActionFieldServices& services) {
  AdviceList& list = AdviceList::Instance();
  AdviceItem& item = list.At(itemIndex);
  ActionWorkingRecord record;
  ActionLocation script;
  ActionLocation second;
  std::string text;
  if (ParseAction(item, script, second, text)) ReadActionHeaders(item, script, record, services);
  if (!record.headers) record.headers = std::make_shared<ActionHeaderFields>();
  ActionHistory::ActionRow row = HistoryRowFromHeaders(*record.headers, record.scriptType);
  bool dated = false;
  HeaderIssueDate(*record.headers, dated);
  if ((item.flags & ActionNotation::ItemBits::Group) != 0 && !list.IsGroupMember(itemIndex)) {
    row.isGroup = true;
    GroupMembers members;
    CollectGroupMembers(itemIndex, members, !dated, services);
    row.subIds = members.idList;
    if (members.issueDateFound) row.issuedTime = members.issueDate;
  }
  if (groupHeaders) row.metadata = groupHeaders->UIMetadata().ToStdString();
  return row;
}

void EndActionAfterUserResponse(const UserResponseRecord& response, ActionFieldServices& services) {
  AdviceList* list = AdviceList::Existing();
  if (!list || response.itemIndex >= list->Count()) return;
  AdviceItem& item = list->At(response.itemIndex);
  const ActionHistory::ActionRow row = ItemHistoryRow(response.itemIndex, response.groupHeaders, services);
  ActionHistory::RecordAction(item.itemId, row);

  bool done = false, result = false, condition = false;
  Site* site = item.file ? item.file->site : nullptr;
  list->EvaluateTarnelRelevanceById(site, item.itemId, done, result, condition);
  {
    NotationHandle handle(item);
    NotationRecord& notation = handle.GetForChange();
    ActionNotation::ConstraintCode(notation) = 0;
    ActionNotation::Flags(notation) =
        static_cast<std::uint16_t>(ActionNotation::Flags(notation) | ActionNotation::StateBits::Constrained);
  }
  EndGroupAction(response.itemIndex, (item.flags & ActionNotation::ItemBits::Failed) != 0, condition, result,
                 std::nullopt, true, true);
}

}  // namespace ActionManager
