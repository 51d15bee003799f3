#include "actions/downloads/itemized_download_request.h"

#include <limits>
#include <iterator>

#include "agent/core/client_log.h"
#include "agent/core/event_message_log.h"
#include "agent/core/relay_urls.h"
#include "agent/registration/relay_queries.h"
#include "crypto/client/client_authentication.h"
#include "data/codecs/hex_decoder.h"
#include "data/url/url_character_sets.h"
#include "data/url/url_encoding.h"
#include "http/client/header_handler.h"
#include "http/client/request_paths.h"
#include "http/client/stop_functors.h"
#include "platform/files/stored_door.h"
#include "xml/mime/digest_names.h"

namespace {

constexpr std::uint64_t kItemizedRequestTimeout = 60000000;  // microseconds of silence
// A line for each download asked about takes well under a KiB: no genuine answer comes near it.
constexpr std::uint64_t kMostAnswerBytes = 4 * 1024 * 1024;

bool HasUsableHash(const ItemizedDownloadRecord& record) {
  return !record.hashAlgorithm.empty() && !record.hashValue.empty() && record.hashValue != "null";
}

OpenSSLHashValue RecordHash(const ItemizedDownloadRecord& record) {
  OpenSSLHashValue hash;
  hash.AssignByName(UText(HexDecodeToString(UText(record.hashValue))), UText(record.hashAlgorithm));
  return hash;
}

std::string HashPart(const OpenSSLHashValue& hash) {
  return "," + hash.AlgorithmName().AsUText().ToStdString() + "=" + hash.ToHexString();
}

bool IsSha1(const OpenSSLHashValue& hash) { return hash.algorithm == NID_sha1 && hash.IsSet(); }

bool Covers(const DownloadAvailability& entry, const ItemizedDownloadRecord& record) {
  if (record.numbered) return entry.index && *entry.index == record.ordinal;
  if (!HasUsableHash(record) || !entry.digest) return false;
  return entry.digest->Names(RecordHash(record));
}

std::string ReadAll(const FileLocation& file) {
  return StoredDoor::ReadWhole(StoredRow::ItemizedRequestScratch, file, std::numeric_limits<std::size_t>::max())
      .value_or(std::string());
}

void LogLine(const std::string& text) { LogMessage(UText(text)); }

}  // namespace

DownloadRequestTarget MakeDownloadRequestTarget(std::uint64_t actionId, const ItemizedDownloadRecord& record) {
  std::vector<OpenSSLHashValue> hashes;
  if (HasUsableHash(record)) hashes.push_back(RecordHash(record));
  std::optional<std::uint32_t> index;
  if (record.numbered) index = record.ordinal;
  return DownloadRequestTarget(static_cast<std::uint32_t>(actionId), index, std::move(hashes), record.size,
                               record.url);
}

std::string FormatDownloadRequestLine(const DownloadRequestTarget& target) {
  const auto decimal = [](const auto& value) { return value ? std::to_string(*value) : std::string("null"); };
  std::string line = "aid=" + decimal(target.ActionId()) + ",index=" + decimal(target.ItemNumber());
  const OpenSSLHashValue* first = nullptr;
  for (const OpenSSLHashValue& hash : target.Hashes())
    if (IsSha1(hash)) {
      first = &hash;
      break;
    }
  line += first ? HashPart(*first) : std::string(",sha1=null");
  line += ",size=" + decimal(target.Size()) + ",url=";
  line += target.URL() ? UrlEncodeToString(UText(*target.URL()), URLCharacterClasses()) : std::string("null");
  for (const OpenSSLHashValue& hash : target.Hashes())
    if (&hash != first && hash.IsSet()) line += HashPart(hash);
  return line;
}

std::string DownloadRequestText(const std::vector<DownloadRequestTarget>& targets) {
  std::string text = "0\n";
  for (const DownloadRequestTarget& target : targets) text += FormatDownloadRequestLine(target) + "\n";
  return text;
}

std::vector<DownloadAvailability> ReadDownloadAvailabilities(UText response) {
  std::vector<DownloadAvailability> entries;
  const std::string text = response.ToStdString();
  std::size_t start = text.find('\n');
  if (start == std::string::npos) return entries;
  for (++start; start < text.size();) {
    std::size_t stop = text.find('\n', start);
    if (stop == std::string::npos) stop = text.size();
    std::size_t last = stop;
    if (last > start && text[last - 1] == '\r') --last;
    if (last > start) {
      // Each line speaks for its own file: one the relay garbled only leaves that file unheld.
      try {
        entries.push_back(ParseDownloadAvailability(UText(text.data() + start, last - start)));
      } catch (const std::exception&) {
      }
    }
    start = stop + 1;
  }
  return entries;
}

std::vector<DownloadAvailability> PostItemizedDownloadRequest(const std::vector<DownloadRequestTarget>& targets,
                                                              const FileLocation& requestFile,
                                                              const FileLocation& responseFile,
                                                              Interruptor& interruptor,
                                                              HttpConnectionSettings& settings,
                                                              std::uint64_t timeout, UText url) {
  if (!StoredDoor::Write(StoredRow::ItemizedRequestScratch, requestFile, UText(DownloadRequestText(targets))))
    return {};
  InterruptorStopFunctor stop(interruptor);
  // No headers of its own: the relay sees the plain request paths' application name.
  ReplaceRequestHeaderHandler handler{UText(), UText()};
  handler.bodyLimit = kMostAnswerBytes;
  std::uint32_t status = 0;
  const std::int32_t code =
      HttpPostFile(url, settings, requestFile, responseFile, handler, status, timeout, nullptr, &stop);
  if (code != 0 || status != 200) return {};
  const std::string answer = ReadAll(responseFile);
  return ReadDownloadAvailabilities(UText(answer));
}

bool ItemizedDownloadsAvailable(std::uint64_t actionId, UText requestUrl, ItemizedDownloadList& records,
                                std::uint32_t* status) {
  std::vector<DownloadRequestTarget> targets;
  try {
    for (const ItemizedDownloadRecord& record : records) targets.push_back(MakeDownloadRequestTarget(actionId, record));
  } catch (const std::exception&) {
    throw ErrorPreparingDownloadRequestPostFile();
  }
  std::vector<DownloadAvailability> entries;
  try {
    const StoredScratchFile request(StoredRow::ItemizedRequestScratch);
    const StoredScratchFile response(StoredRow::ItemizedRequestScratch);
    ConfigureRelayQuerySettings();
    HttpConnectionSettings settings = RelayQuerySettings();
    settings.certificates = GetClientAuthenticationMaterial();
    ClientInterruptor interruptor;
    entries = PostItemizedDownloadRequest(targets, request.Location(), response.Location(), interruptor, settings,
                                          kItemizedRequestTimeout, requestUrl);
  } catch (const std::exception&) {
    // An unreachable relay, a stop or a broken answer: nothing counts as held.
  }
  std::vector<const DownloadAvailability*> available;
  for (const DownloadAvailability& entry : entries) {
    if (entry.status == DownloadAvailabilityStatus::Available) available.push_back(&entry);
    if (entry.status == DownloadAvailabilityStatus::NoActiveDownloadSpace && status)
      *status = kRelayActiveDownloadsFull;
  }
  const std::string id = std::to_string(actionId);
  // Each record must be matched by a line of its own kind: a repeated or foreign line never
  // stands for a missing file.
  const auto held = [&](const ItemizedDownloadRecord& record) {
    for (const DownloadAvailability* entry : available)
      if (Covers(*entry, record)) return true;
    return false;
  };
  bool all = true;
  for (const ItemizedDownloadRecord& record : records) all = all && held(record);
  if (all) {
    LogLine("ItemizedDownloadsAvailable: true (action id " + id + ")");
    return true;
  }
  records.remove_if(held);
  if (status && *status == kRelayActiveDownloadsFull)
    LogLine("ItemizedDownloadsAvailable: false (action id " + id + "); no space in the relay active downloads folder");
  else
    LogLine("ItemizedDownloadsAvailable: false (action id " + id + ")");
  if (GetDebugMessageLevel() > 999)
    for (const DownloadRequestTarget& target : targets)
      EmitVerboseMessage(UText("ItemizedDownloadsAvailable: " + FormatDownloadRequestLine(target)));
  return false;
}

bool DecideDownloadDirect(std::uint64_t actionId, DownloadDecision& decision, ItemizedDownloadList& records,
                          std::uint32_t* status) {
  return DecideDownloadDirect(actionId, decision, records, status,
                              UText(ClientSettings::BuildLocalDownloadRequestUrl().Text()),
                              UText(ClientSettings::BuildRelayDownloadUrl().Text()), ReadDirectDownloadOptions());
}

bool DecideDownloadDirect(std::uint64_t actionId, DownloadDecision& decision, ItemizedDownloadList& records,
                          std::uint32_t* status, UText requestUrl, UText relayBase,
                          const DirectDownloadOptions& options) {
  std::vector<std::string> urls;
  for (const ItemizedDownloadRecord& record : records) urls.push_back(record.url);
  RelayAsk relay;
  relay.known = !requestUrl.IsEmpty();
  relay.base = relayBase;
  relay.holdsFiles = [&] { return ItemizedDownloadsAvailable(actionId, requestUrl, records, status); };
  return DecideDownloadSource(actionId, decision, urls, relay, options);
}
