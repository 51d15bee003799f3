#include "agent/reports/property_collection.h"

#include <algorithm>
#include <set>

#include "agent/core/action_site_owner.h"
#include "agent/core/event_message_log.h"
#include "agent/formats/property_results_pruning.h"
#include "agent/reports/property_evaluation.h"
#include "agent/reports/property_schedule_file.h"
#include "agent/reports/report_manager.h"
#include "agent/reports/report_site_scan.h"
#include "data/files/file_reading_loop.h"
#include "data/system/same_content.h"
#include "data/streams/line_maker.h"
#include "data/streams/message_maker.h"
#include "data/url/url_character_sets.h"
#include "data/url/url_encoding.h"
#include "data/url/url_errors.h"
#include "platform/files/file_error.h"
#include "platform/files/stored_door.h"
#include "platform/files/file_status.h"
#include "platform/threads/stop_query.h"
#include "settings/debug_messages.h"
#include "sites/client_cpu_budget.h"
#include "sites/client_directories.h"
#include "sites/content/advice_list.h"
#include "sites/content/analysis_receivers.h"
#include "sites/content/message_file.h"
#include "sites/content/notation_cache.h"
#include "sites/site.h"
#include "xml/mime/file_digests.h"
#include "xml/mime/message_parts.h"

namespace {

using namespace PropertyCollection;

constexpr std::uint32_t kListed = 0x30;
constexpr std::uint32_t kNotationReported = 0x80;

struct CollectionState {
  bool typeInfoMode = true;
  bool restorePending = true;
  OpenSSLHashValue inventoryDigest;
  OpenSSLHashValue propertyStateDigest;
};
CollectionState& State() {
  static CollectionState state;
  return state;
}

bool OfActionSite(const AdviceItem& item) { return item.file && item.file->site && IsActionKindSite(*item.file->site); }

// An item of the master action site or of a custom-free action site that is neither an
// operator nor a mailbox site.
bool OfPlainActionSite(const AdviceItem& item) {
  if (!OfActionSite(item)) return false;
  const SiteDescriptor& descriptor = item.file->site->Descriptor();
  return !descriptor.IsOperatorSite() && !descriptor.IsMailboxSite();
}

bool IsAnalysisWithContext(const AdviceItem& item) {
  return (item.flags & NotationFlags::Relevant) && (item.flags & NotationFlags::Analysis);
}

void FeedFile(OpenSSLHashReceiver& digest, const MessageFile& file) {
  const std::string name = file.fileName.empty() ? file.location.NativePath() : file.fileName;
  digest.Receive(UText(name));
  unsigned char stamp[8];
  const auto value = static_cast<std::uint64_t>(file.date);
  for (int i = 0; i < 8; ++i) stamp[i] = static_cast<unsigned char>(value >> (56 - 8 * i));
  digest.Receive(UText(reinterpret_cast<const char*>(stamp), sizeof stamp));
}

OpenSSLHashValue InventoryDigest() {
  OpenSSLHashReceiver digest(EVP_sha1());
  digest.Begin();
  AdviceList& list = AdviceList::Instance();
  for (std::uint32_t index = 0; index < list.Count(); ++index) {
    AdviceItem& item = list.At(index);
    if ((item.flags & kListed) != kListed || !item.file) continue;
    const bool relevant = item.flags & NotationFlags::Relevant;
    bool counts = relevant && (item.flags & NotationFlags::Analysis);
    if (!counts && relevant) counts = NotationHandle(item).Get().flags & kNotationReported;
    if (!counts) counts = OfPlainActionSite(item) && IsQuestionFile(*item.file);
    if (counts) FeedFile(digest, *item.file);
  }
  digest.End();
  return digest.GetHashValue();
}

// Streams the item's byte range of its content file into `receiver`.
void ReadItemMessage(AdviceItem& item, MessagePartReceiver& receiver) {
  MessageFile& file = *item.file;
  const MessageFileUse use(file);
  MessagePartMaker parts(receiver);
  MessageMaker message(parts);
  LineMaker lines(message);
  lines.Begin(0);
  std::vector<char> window(16384);
  for (FileReadingLoop loop(MutableUText(window.data(), window.size()), file.Path(), item.rangeStart, item.rangeEnd);
       loop.Remaining() != 0; loop.Consume())
    lines.Receive(loop.Chunk());
  lines.End();
}

struct ContextReference {
  std::string siteName;
  std::uint64_t itemId = 0;
};

// The site and item an analysis names as its context; its property references go into the
// main list on the way. False when it names none or a site that is not loaded.
bool ReadContextReference(AdviceItem& item, ContextReference& out) {
  AnalysisReceiver receiver(MainList());
  ReadItemMessage(item, receiver);
  const UText name = receiver.SiteContext();
  for (std::size_t i = 0; i < name.Length(); ++i)
    if (static_cast<unsigned char>(name.begin[i]) >= 0x80) throw URLPathNonAscii();
  if (name.Length() == 0 || !SiteList::FindByName(name)) return false;
  out.siteName.assign(name.begin, name.Length());
  out.itemId = receiver.AnalysisId();
  return out.itemId != 0;
}

void ReadItemProperties(ReportPropertyList& list, AdviceItem& item, bool fresh) {
  AnalysisTemplateReceiver templates(list, item, fresh);
  AnalysisTemplateTarnelReceiver(item, templates).ReadItem();
}

std::string SiteKeyOf(const AdviceItem& item) {
  return UrlEncodeToString(UText(item.file->site->DecodedURL()), URLCharacterClasses());
}

void ReadQuestionFileProperties(AdviceItem& item) noexcept {
  try {
    ReportPropertyList& main = MainList();
    if (!main.MarkEntry(item.itemId, true)) {
      main.AddEntry(item.itemId, UText(SiteKeyOf(item)), item.itemId, 1, false, 1);
      main.Entries().back().wanted = true;
    }
    AnalysisTemplateReceiver templates(main, item, false);
    ReadItemMessage(item, templates);
  } catch (...) {
    // A question file that cannot be read keeps the entries it has.
  }
}

void ReadContextSite(AdviceItem& item) {
  ContextReference reference;
  if (!ReadContextReference(item, reference)) return;
  AdviceItem& context = AdviceList::Instance().At(PropertyEvaluation::FindPropertyItem(reference.siteName,
                                                                                      reference.itemId));
  if ((context.flags & (kListed | NotationFlags::Relevant)) != (kListed | NotationFlags::Relevant)) return;
  const std::string encoded = UrlEncodeToString(UText(reference.siteName), URLCharacterClasses());
  for (auto& entry : ContextLists()) {
    if (entry->contextItemId != reference.itemId || (entry->key != reference.siteName && entry->key != encoded))
      continue;
    entry->inUse = true;
    ReadItemProperties(entry->list, context, entry->list.Entries().empty());
    return;
  }
  auto entry = std::make_unique<ContextSiteReport>();
  entry->key = reference.siteName;
  entry->contextItemId = reference.itemId;
  entry->inUse = true;
  entry->list.mode = 0;
  entry->list.siteName = reference.siteName;
  entry->list.number = reference.itemId;
  ReadItemProperties(entry->list, context, true);
  ContextLists().push_back(std::move(entry));
}

// Reads every item again; false when a stop request ended it.
bool Rebuild() {
  MainList().ClearMarks();
  for (auto& entry : ContextLists()) {
    entry->list.ClearMarks();
    entry->inUse = false;
  }
  AdviceList& list = AdviceList::Instance();
  for (std::uint32_t index = 0; index < list.Count(); ++index) {
    AdviceItem& item = list.At(index);
    try {
      if (OfActionSite(item) && IsAnalysisWithContext(item)) {
        if (AgentStopRequested()) return false;
        ReadContextSite(item);
      } else if ((item.flags & kListed) == kListed && OfPlainActionSite(item) && IsQuestionFile(*item.file)) {
        if (AgentStopRequested()) return false;
        ReadQuestionFileProperties(item);
      }
    } catch (const std::exception&) {
      // The item adds no properties.
    }
    if ((index + 1) % 4 == 0) ClientCpuBudget::Check();
  }
  auto& contexts = ContextLists();
  std::size_t looked = 0;
  contexts.erase(std::remove_if(contexts.begin(), contexts.end(),
                                [&looked](const auto& entry) {
                                  if (++looked % 4 == 0) ClientCpuBudget::Check();
                                  return !entry->inUse;
                                }),
                 contexts.end());
  return true;
}

using ItemPair = std::pair<std::string, std::uint64_t>;

std::set<ItemPair> PropertyItems() {
  std::set<ItemPair> pairs;
  const ReportPropertyList& main = MainList();
  for (const auto& entry : main.Entries())
    if (!entry.referenceFlag && entry.siteIndex < main.SiteKeys().size())
      pairs.emplace(main.SiteKeys()[entry.siteIndex], entry.analysisId);
  for (const auto& context : ContextLists()) {
    const ReportPropertyList& list = context->list;
    if (list.Entries().empty()) continue;
    const auto& first = list.Entries().front();
    pairs.emplace(first.siteIndex < list.SiteKeys().size() ? list.SiteKeys()[first.siteIndex] : list.siteName,
                  first.analysisId);
  }
  return pairs;
}

AdviceItem* ListedItem(const ItemPair& pair) {
  try {
    AdviceItem& item = AdviceList::Instance().At(PropertyEvaluation::FindPropertyItem(pair.first, pair.second));
    return (item.flags & kListed) == kListed ? &item : nullptr;
  } catch (const std::exception&) {
    return nullptr;
  }
}

void DropUnmarked(ReportPropertyList& list) {
  auto& entries = list.Entries();
  entries.erase(std::remove_if(entries.begin(), entries.end(), [](const auto& entry) { return !entry.wanted; }),
                entries.end());
}

void SortList(ReportPropertyList& list) {
  std::stable_sort(list.Entries().begin(), list.Entries().end(), ReportPropertyList::PropertyEntry::Less);
}

std::vector<ReportPropertyList*> AllLists() {
  std::vector<ReportPropertyList*> lists{&MainList()};
  for (auto& entry : ContextLists()) lists.push_back(&entry->list);
  return lists;
}

// The debug listing of the lists' entries (at debug level 200 only).
void LogHaveAnswerIDs(ReportPropertyList& list) {
  const bool main = list.mode == 1;
  EmitDebugMessage(UText(main ? "HaveAnswerIDs" : "Do Not HaveAnswerIDs"));
  std::string contextSite;
  if (!main) {
    try {
      contextSite = list.ContextSite().Name();
    } catch (const NoSuchSite&) {
      contextSite = list.siteName;
    }
  }
  for (const auto& entry : list.Entries()) {
    const std::string& site =
        main ? (entry.siteIndex < list.SiteKeys().size() ? list.SiteKeys()[entry.siteIndex] : list.siteName) : contextSite;
    std::string line = site + " : TarnelID:" + std::to_string(entry.analysisId) +
                       " PropertyID:" + std::to_string(entry.propertyId);
    if (main) line += " :AnswerID=" + std::to_string(entry.resultId);
    EmitDebugMessage(UText(line));
  }
}

FileLocation ScheduleFile(const ReportPropertyList& list) { return list.SitePropertyListFolderLocation(); }

}  // namespace

namespace PropertyCollection {

void MigrateVuzazuVedeResults() {
  Site* site = ActionSiteOwner::Get();
  if (!site) return;
  const FileLocation gathered = ChildLocation(site->GetFolder(), UText("columns_qid"));
  const FileLocation current = ChildLocation(site->SiteFolder(), UText("columns_qid"));
  if (!ExistsWithoutFollowing(gathered) || FilesHaveSameContent(gathered, current)) return;
  const ReportPropertyList& main = MainList();
  const FileLocation results = main.SiteResultsFolderLocation();
  const FileLocation pending = main.SiteResultsTempFolderLocation();
  const StoredRow pendingRow = main.mode == 1 ? StoredRow::ResultsScratch : StoredRow::SiteContentFile;
  try {
    MergePropertyResultFiles(gathered, current, main.ResultsRow(), results, pendingRow, pending);
  } catch (const std::exception&) {
    // Every property of the action site is evaluated again.
    try {
      StoredDoor::Delete(pendingRow, pending);
      StoredDoor::Delete(main.ResultsRow(), results);
    } catch (const FileIOError&) {
      // What stays is evaluated again all the same: the list changed.
    }
  }
  ReportManager::Instance().MarkSettingsChanged();
}

ReportPropertyList& MainList() {
  static ReportPropertyList list;
  return list;
}

std::vector<std::unique_ptr<ContextSiteReport>>& ContextLists() {
  static std::vector<std::unique_ptr<ContextSiteReport>> lists;
  return lists;
}

bool IsQuestionFile(const MessageFile& file) {
  std::string name = file.fileName;
  std::transform(name.begin(), name.end(), name.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
  return name.rfind("question", 0) == 0 && name.size() >= 4 && name.compare(name.size() - 4, 4, ".qvf") == 0;
}

void Reset() {
  State().restorePending = false;
  // Without the digests the next pass rebuilds the lists it drops here.
  State().inventoryDigest.Clear();
  State().propertyStateDigest.Clear();
  ContextLists().clear();
  ReportPropertyList& main = MainList();
  main.Clear();
  main.siteName.clear();
  main.number = 0;
  main.mode = 1;
  PropertyEvaluation::Lists() = AllLists();
}

bool CollectAnalyses() {
  CollectionState& state = State();
  OpenSSLHashValue inventory;
  try {
    inventory = InventoryDigest();
  } catch (const std::exception&) {
    inventory.Clear();  // counts as a change
  }
  const bool rebuild = !(inventory == state.inventoryDigest);
  if (rebuild) {
    const bool complete = Rebuild();
    PropertyEvaluation::Lists() = AllLists();
    // Kept only for a complete rebuild, so that one a stop cut short is done again.
    if (!complete) return false;
    state.inventoryDigest = inventory;
  }

  const std::set<ItemPair> pairs = PropertyItems();
  OpenSSLHashValue stateDigest;
  try {
    OpenSSLHashReceiver digest(EVP_sha1());
    digest.Begin();
    for (const ItemPair& pair : pairs)
      if (AdviceItem* item = ListedItem(pair)) FeedFile(digest, *item->file);
    digest.End();
    stateDigest = digest.GetHashValue();
  } catch (const std::exception&) {
    stateDigest.Clear();
  }
  if (rebuild || !(stateDigest == state.propertyStateDigest)) {
    state.propertyStateDigest = stateDigest;
    std::size_t count = 0;
    for (const ItemPair& pair : pairs) {
      if (AdviceItem* item = ListedItem(pair)) {
        ClientCpuBudget::Check();
        ReadItemProperties(MainList(), *item, false);
        ClientCpuBudget::Check();
      }
      if (++count % 4 == 0) ClientCpuBudget::Check();
    }
    if (rebuild) {
      for (ReportPropertyList* list : AllLists()) {
        DropUnmarked(*list);
        ClientCpuBudget::Check();
      }
    }
  }

  if (state.restorePending) {
    state.restorePending = false;
    std::int64_t& base = PropertyEvaluation::TheSchedule().base;
    for (ReportPropertyList* list : AllLists()) {
      try {
        RestorePropertyList(ScheduleFile(*list), *list, base);
      } catch (const std::exception&) {
        // The next list is restored all the same.
      }
    }
  }
  for (ReportPropertyList* list : AllLists()) {
    SortList(*list);
    ClientCpuBudget::Check();
  }
  if (GetDebugMessageLevel() == 200)
    for (ReportPropertyList* list : AllLists()) LogHaveAnswerIDs(*list);
  return true;
}

bool TimeToEvaluateProperty(std::int64_t now, bool typeInfoMode) {
  ClientCpuBudget::Check();
  CollectionState& state = State();
  if (typeInfoMode != state.typeInfoMode) {
    Reset();
    state.typeInfoMode = typeInfoMode;
    ClientCpuBudget::Check();
  }
  CollectAnalyses();
  PropertyEvaluation::TheSchedule().typeInformation = typeInfoMode;
  return PropertyEvaluation::AnyPropertyDue(now);
}

void SavePropertyLists() {
  const std::int64_t base = PropertyEvaluation::TheSchedule().base;
  for (ReportPropertyList* list : AllLists()) {
    try {
      WritePropertyListFile(ScheduleFile(*list), *list, base);
    } catch (const std::exception&) {
      // A list whose file cannot be written keeps its schedules in memory only.
    }
  }
}

}  // namespace PropertyCollection
