/*
 * Keeps one flat list of the items of the content files, together with the state that evaluation
 * gives them. AppendItem and AppendRestoredItem fill it; UpdateItemRelevance and SetItemState
 * write new states, and both call NotifyItemState, which passes the resulting work to the
 * installed AdviceListHooks. Groups are no objects of their own: an item holds the distance back
 * to its parent, and its index less that distance is the container. The items of one file must
 * stand together, because a file leaves the list as one run. Indexes shift on such a removal, and
 * generation_ rises with it as it does on each append.
 */
#include "sites/content/advice_list.h"

#include <algorithm>
#include <optional>

#include "agent/core/client_log.h"
#include "data/files/file_reading_loop.h"
#include "data/url/url_character_sets.h"
#include "data/url/url_encoding.h"
#include "relevance/engine/deferred_action.h"
#include "sites/client_cpu_budget.h"
#include "sites/content/advice_list_receiver.h"
#include "sites/content/evaluation_trace.h"
#include "sites/content/notation_holder.h"
#include "sites/content/content_item_cache.h"
#include "sites/content/merge_receivers.h"
#include "sites/content/message_file.h"
#include "sites/content/notation_buffer.h"
#include "sites/site.h"
#include "sites/site_data_list.h"

namespace {

// In force until other hooks are installed, and again after Install(nullptr), so installedHooks is
// never null and callers need no check.
AdviceListHooks builtInHooks;
AdviceListHooks* installedHooks = &builtInHooks;

std::unique_ptr<AdviceList>& TheList() {
  static std::unique_ptr<AdviceList> list;
  return list;
}

// The stamp of a newly read item, and the one that ResetItemStamps and ResetItemGuards put back.
// UpdateItemRelevance and SetItemState replace it with the stamp of their result.
constexpr std::uint32_t kEmptyStamp[4] = {0, 1, 1, 1};

}  // namespace

void AdviceListHooks::RemoveAction(std::uint32_t, std::uint32_t) {}
void AdviceListHooks::RestartBackgroundEvaluation() {}
std::uint32_t AdviceListHooks::ActiveActionIndex() { return 0xFFFFFFFFu; }
bool AdviceListHooks::OffersDisabled() { return false; }
InspectorContext* AdviceListHooks::EvaluationContext() { return nullptr; }
AdviceListHooks& AdviceListHooks::Instance() { return *installedHooks; }
void AdviceListHooks::Install(AdviceListHooks* hooks) { installedHooks = hooks ? hooks : &builtInHooks; }
bool AdviceListHooks::IsInstalled() { return installedHooks != &builtInHooks; }

// Making the list also registers it as notation hooks and restore target; DestroyInstance
// withdraws both. Code that must not bring a list into being asks Existing instead.
AdviceList& AdviceList::Instance() {
  std::unique_ptr<AdviceList>& list = TheList();
  if (!list) {
    list = std::make_unique<AdviceList>();
    NotationItemHooks::Install(list.get());
    NotationRestoreTarget::Install(list.get());
  }
  return *list;
}

AdviceList* AdviceList::Existing() { return TheList().get(); }

// Goes through Existing, so the guard never creates the list. Without a list set_ stays false, and
// the destructor then leaves alone a list made in the meantime.
CurrentEvaluationItem::CurrentEvaluationItem(std::uint32_t index) {
  AdviceList* list = AdviceList::Existing();
  if (!list) return;
  saved_ = list->position_.index;
  list->position_.index = index;
  set_ = true;
}

CurrentEvaluationItem::~CurrentEvaluationItem() {
  if (!set_) return;
  if (AdviceList* list = AdviceList::Existing()) list->position_.index = saved_;
}

// The notation hooks are withdrawn before the items are cleared, so nothing that runs while they
// are destroyed reaches the list that way. ListDestroyed is called when the list is already empty
// but still found by Existing.
void AdviceList::DestroyInstance() {
  std::unique_ptr<AdviceList>& list = TheList();
  if (!list) return;
  NotationItemHooks::Install(nullptr);
  NotationRestoreTarget::Install(nullptr);
  list->items_.clear();
  AdviceListHooks::Instance().ListDestroyed();
  ++list->generation_;
  list.reset();
}

// Inserted at the front, so the receiver added last is the first to hear of a removal.
void AdviceList::AddReceiver(AdviceListReceiver& receiver) { receivers_.insert(receivers_.begin(), &receiver); }

void AdviceList::RemoveReceiver(AdviceListReceiver& receiver) {
  receivers_.erase(std::remove(receivers_.begin(), receivers_.end(), &receiver), receivers_.end());
}

// For a file without items the result is Count(), the place its first appended item will take.
// AppendItem needs firstItemIndex to be right, as it derives the ordinals from it.
std::uint32_t AdviceList::FindFileFirstIndex(MessageFile& file) {
  std::uint32_t index = 0;
  while (index < Count() && items_[index]->file != &file) ++index;
  file.firstItemIndex = index;
  return index;
}

// The item goes to the end of the list, so `index` must be the Count() before the call. With
// firstItemIndex 40, index 45 and parentIndex 43 the ordinal is 5 and the parent distance 2. Both
// are relative and stay true when a file further ahead leaves the list.
bool AdviceList::AppendItem(MessageFile& file, std::uint32_t index, const NewItem& item) {
  auto made = std::make_unique<AdviceItem>(file, index - file.firstItemIndex, item.start, item.end,
                                           index - item.parentIndex, item.id, kEmptyStamp);
  std::uint32_t flags = item.analysis ? NotationFlags::Analysis : 0;
  if (item.leaf) flags |= NotationFlags::Leaf;
  if (item.urgent) flags |= 0x80;
  if (item.group) flags |= NotationFlags::Group;
  if (item.version7) flags |= 0x4000;
  if (item.offer) flags |= NotationFlags::Offer;
  if (item.suppressReporting) flags |= 0x8000;
  if (item.includeInGroupApplicability) flags |= 0x80000;
  made->SetFlagWord(flags);
  items_.push_back(std::move(made));
  ++generation_;
  return item.includeInGroupApplicability;
}

void AdviceList::AppendRestoredItem(MessageFile& file, const RestoredItem& item) {
  const std::uint32_t stamp[4] = {item.relevanceStamp[0], item.relevanceStamp[1], item.relevanceStamp[2],
                                  item.relevanceStamp[3]};
  auto made = std::make_unique<AdviceItem>(file, item.ordinal, item.rangeStart, item.rangeEnd, item.parentDistance,
                                           item.itemId, stamp);
  // NotifyItemState passes over an item without StateLoaded, so the flag has to be set before the
  // call below.
  made->SetFlagWord(item.flags | NotationFlags::StateLoaded);
  items_.push_back(std::move(made));
  ++generation_;
  const std::uint32_t index = Count() - 1;
  // An offer still open at the last run starts its time afresh.
  if (item.openOffer) items_.back()->SetNotationTimestamp(0);
  // The relevant actions of the last run are listed again before anything is evaluated.
  NotifyItemState(item.pendingAction, (item.flags & NotationFlags::Relevant) != 0,
                  *items_.back(), index, false);
}

void AdviceList::RemoveFileItems(MessageFile& file, bool fromBackground) {
  if (file.Unlisted()) return;
  // Marked even when the file turns out to have no items, so a repeated call ends at once.
  // ReadContentFile takes the mark away after a complete read.
  file.SetUnlisted(true);
  std::uint32_t first = 0;
  while (first < Count() && items_[first]->file != &file) ++first;
  if (first == Count()) return;
  NotationCache::Instance().DropForMessageFile(file);
  ContentItemCache::Instance().DropForMessageFile(file);
  std::uint32_t end = first;
  while (end < Count() && items_[end]->file == &file) ++end;
  // The hooks and receivers are told before the erase, while the indexes still name these items.
  // The range is half open: with first 10 and end 13, items 10 to 12 go and the old item 13
  // becomes 10.
  AdviceListHooks::Instance().RemoveAction(first, end);
  for (AdviceListReceiver* receiver : receivers_) receiver->AdjustForRemoval(first, end, fromBackground);
  // The items behind keep their addresses, and so their cache links.
  items_.erase(items_.begin() + first, items_.begin() + end);
  ++generation_;
}

// A leader is a group item whose direct parent is not one: a group item at 5 with distance 2 leads
// if item 3 is no group item.
bool AdviceList::IsGroupLeader(std::uint32_t index) {
  if (index >= Count() || !IsGroupItemAt(index)) return false;
  const std::uint32_t distance = items_[index]->parentDistance;
  // Distance 0 means that there is no parent. A distance beyond the index would wrap the unsigned
  // subtraction below.
  if (distance == 0 || distance > index) return false;
  return !IsGroupItemAt(index - distance);
}

// The counterpart of IsGroupLeader: here the parent is a group item as well. A group item without
// a parent is neither leader nor member.
bool AdviceList::IsGroupMember(std::uint32_t index) const {
  if (index >= Count() || !IsGroupItemAt(index)) return false;
  const std::uint32_t distance = items_[index]->parentDistance;
  if (distance == 0 || distance > index) return false;
  return IsGroupItemAt(index - distance);
}

// Climbs until the container is no group item. Take group items at 7 (distance 2) and 5 (distance
// 1) above a plain item at 4: 7 leads to 5, 5 leads to 4, and the answer is 5. A leader is its own
// answer. Each step goes back by at least one, so the loop ends.
std::uint32_t AdviceList::GroupLeader(std::uint32_t index) const {
  if (index == 0 || index >= Count() || !IsGroupItemAt(index)) throw NoGroupLeader();
  for (;;) {
    const std::uint32_t distance = items_[index]->parentDistance;
    if (distance == 0 || distance > index) throw NoGroupLeader();
    const std::uint32_t container = index - distance;
    if (!IsGroupItemAt(container)) return index;
    index = container;
  }
}

bool AdviceList::IsItemEnabled(const AdviceItem& item, std::uint32_t index) {
  return (item.flags & NotationFlags::Leaf) ? true : IsGroupLeader(index);
}

// True when one counted child has all the wanted flags, or when no child counts. Children are
// found by byte range and not by parentDistance, so deeper descendants are included; the walk
// stops at the first item that does not lie inside the parent's range. Only leaves with 0x80000
// count, the flag that AppendItem sets for includeInGroupApplicability.
bool AdviceList::ChildrenSatisfy(std::uint32_t index, std::uint32_t wanted) const {
  if (index + 1 >= Count()) return true;
  const AdviceItem& parent = *items_[index];
  bool any = false;
  for (std::uint32_t i = index + 1; i < Count(); ++i) {
    const AdviceItem& child = *items_[i];
    if (child.rangeStart < parent.rangeStart || child.rangeStart >= parent.rangeEnd ||
        child.rangeEnd < parent.rangeStart || child.rangeEnd > parent.rangeEnd)
      break;
    if (!(child.flags & NotationFlags::Leaf) || !(child.flags & 0x80000)) continue;
    any = true;
    if ((child.flags & wanted) == wanted) return true;
  }
  return !any;
}

// 0x30000 is bits 16 and 17 together, and one and the same child must have both; two children with
// one bit each do not satisfy it.
bool AdviceList::ChildrenSatisfyBoth(std::uint32_t index) const { return ChildrenSatisfy(index, 0x30000); }

bool AdviceList::ChildrenSatisfyBit16(std::uint32_t index) const { return ChildrenSatisfy(index, 0x10000); }

// 0x800 is bit 11, where UpdateItemRelevance keeps the failure of the last evaluation. Unlike in
// ChildrenSatisfy, having no child that counts gives false.
bool AdviceList::AnyChildFailed(std::uint32_t index) const {
  const AdviceItem& parent = *items_.at(index);
  for (std::uint32_t i = index + 1; i < Count(); ++i) {
    const AdviceItem& child = *items_[i];
    if (child.rangeStart < parent.rangeStart || child.rangeEnd > parent.rangeEnd) return false;
    if ((child.flags & NotationFlags::Leaf) && (child.flags & 0x40000) && (child.flags & 0x800)) return true;
  }
  return false;
}

// An index past the end is ignored, and an item with RelevanceNoticed set is left as it is.
void AdviceList::MarkItemForReport(std::uint32_t index) {
  if (index < Count() && !(items_[index]->flags & NotationFlags::RelevanceNoticed))
    items_[index]->SetNotationFlag(6, true);
}

void AdviceList::SetItemReportFlag(std::uint32_t index, bool value) { At(index).SetNotationFlag(6, value); }

void AdviceList::ResetItemStamps() {
  for (const auto& item : items_) std::copy(kEmptyStamp, kEmptyStamp + 4, item->relevanceStamp);
}

void AdviceList::ResetItemGuards(std::uint32_t index) {
  AdviceItem& item = At(index);
  std::copy(kEmptyStamp, kEmptyStamp + 4, item.relevanceStamp);
  item.SetNotationFlag(6, true);
}

// position_ itself carries no site: the current one belongs to SiteDataList and is filled in here.
// A saved position thus holds both, and RestoreEvaluationPosition puts each back where it lives.
EvaluationPosition AdviceList::Position() const {
  EvaluationPosition now = position_;
  now.siteData = SiteDataList::Current();
  return now;
}

void AdviceList::SaveEvaluationPosition(EvaluationPosition& saved, SiteData* siteData, std::uint32_t index,
                                        std::uint8_t flag) {
  saved = Position();
  position_ = EvaluationPosition{nullptr, index, flag};
  SiteDataList::SetCurrentSite(siteData);
}

// Changes the site alone and keeps index and flag. `saved` is filled even for an empty context, so
// the caller can restore in either case. A context that names no listed site leaves no current
// site.
void AdviceList::SaveEvaluationPositionForSiteContext(EvaluationPosition& saved, UText siteContext) {
  saved = Position();
  if (siteContext.Length() == 0) return;
  // Sites go by their encoded names.
  const std::string encoded = UrlEncodeToString(siteContext, URLCharacterClasses());
  Site* site = SiteList::FindByName(UText(encoded));
  SiteDataList::SetCurrentSite(site ? site->Record() : nullptr);
}

void AdviceList::RestoreEvaluationPosition(const EvaluationPosition& saved) {
  position_ = EvaluationPosition{nullptr, saved.index, saved.flag};
  SiteDataList::SetCurrentSite(saved.siteData);
}

void AdviceListHooks::QueueActionDownloads(AdviceItem&, std::uint32_t, bool) {}
void AdviceListHooks::UpdateItemOffer(AdviceItem&, std::uint32_t, bool) {}
void AdviceListHooks::ResetItemStepRecord(std::uint32_t) {}
void AdviceListHooks::ItemRelevanceChanged(AdviceItem&, std::uint32_t, bool) {}
void AdviceListHooks::ListDestroyed() {}

// Takes an evaluation result into the item's flags, tells NotifyItemState and the hooks, and
// stores the stamp last, so an exception on the way leaves the old stamp. The bits of the item are
// written before its group leader is evaluated, so that this evaluation meets the new values.
void AdviceList::UpdateItemRelevance(AdviceItem& item, std::uint32_t index, const RelevanceResult& result,
                                     bool reevaluateLeader) {
  // Takes bit numbers, while the tests elsewhere use masks: bit 10 is 0x400, bit 12 is 0x1000 and
  // bit 17 is 0x20000.
  auto setBit = [&](std::uint32_t bit, bool value) {
    if (((item.flags >> bit) & 1) != static_cast<std::uint32_t>(value)) item.SetNotationFlag(bit, value);
  };
  setBit(10, result.expired);
  // Must be worked out before SetRelevant, as the notifications further down still need to know
  // whether the state turned.
  const bool changed = ((item.flags & NotationFlags::Relevant) != 0) != result.relevant;
  if (changed) {
    item.SetRelevant(result.relevant, index, 0);
    // NotifyItemState skips items with this mark, so it has to go if the item is to be handled
    // when it becomes relevant again.
    if (!result.relevant) item.flagsByte &= static_cast<std::uint8_t>(~AdviceItem::kListedMark);
  }
  // Bit 12 is set here but not cleared: a later result without an action path leaves it standing.
  if (result.actionPath && !(item.flags & 0x1000)) item.SetNotationFlag(12, true);
  setBit(11, result.failed);
  setBit(16, result.applicable);
  setBit(17, result.newlyApplicable);
  if ((item.flags & 0x4000) && reevaluateLeader) {
    const std::uint32_t leaderIndex = GroupLeader(index);
    AdviceItem& leader = At(leaderIndex);
    RelevanceResult leaderResult;
    EvaluateRelevantMessage(leaderResult, leaderIndex, leader);
    if (leaderResult.clearChildren) {
      // Clears the applicability bits of the leaves in the leader's range, which can include those
      // just written for this item.
      for (std::uint32_t i = leaderIndex + 1; i < Count(); ++i) {
        AdviceItem& child = *items_[i];
        if (child.rangeStart < leader.rangeStart || child.rangeEnd > leader.rangeEnd) break;
        if (!(child.flags & NotationFlags::Leaf)) continue;
        child.SetNotationFlag(17, false);
        child.SetNotationFlag(16, false);
      }
    }
    // The false ends the recursion. GroupLeader gives a leader its own index, so with true a
    // leader carrying 0x4000 would be evaluated again without end.
    UpdateItemRelevance(leader, leaderIndex, leaderResult, false);
  }
  NotifyItemState(false, result.relevant, item, index, changed);
  if (changed) AdviceListHooks::Instance().ItemRelevanceChanged(item, index, result.relevant);
  std::copy(result.stamp, result.stamp + 4, item.relevanceStamp);
}

// Decides which work the state of an item calls for. With `suppress`, an item that leads no group
// is at most marked as listed. An item that is not relevant goes on only when its notation record
// still shows action state to follow up. What remains is queued for the item itself or, for a leaf
// inside a group, for the leader of its group.
void AdviceList::NotifyItemState(bool suppress, bool relevant, AdviceItem& item, std::uint32_t index,
                                 bool offerArgument) {
  if (!(item.flags & NotationFlags::StateLoaded) || (item.flagsByte & AdviceItem::kListedMark) || !item.file->site ||
      !item.file->site->EvaluationMarked())
    return;
  const bool leader = IsGroupLeader(index);
  if (suppress && !leader) {
    if (relevant) item.flagsByte |= AdviceItem::kListedMark;
    return;
  }
  AdviceListHooks& hooks = AdviceListHooks::Instance();
  if ((item.flags & NotationFlags::Offer) && (offerArgument || !(item.flagsByte & AdviceItem::kOfferTaken)))
    hooks.UpdateItemOffer(item, index, offerArgument);
  NotationHandle notation(item);
  const NotationRecord& record = notation.Get();
  if (!relevant) {
    const bool pendingLeader = (item.flags & NotationFlags::HasBeenRelevant) && leader &&
                               (record.actionCounters[3] != 0 || ((record.actionState & 1) && record.actionByte1 == 220));
    if (!pendingLeader && !(record.actionState & 0x1000)) return;
  }
  const bool leaf = (item.flags & NotationFlags::Leaf) != 0;
  const bool group = (item.flags & NotationFlags::Group) != 0;
  // Plain leaves and leading containers queue their own downloads. A container that leads nothing
  // ends at the next test, and a leaf that belongs to a group goes on to its leader.
  if ((leaf && !group) || (!leaf && leader)) {
    hooks.QueueActionDownloads(item, index, offerArgument);
    return;
  }
  if (!leaf) return;
  std::uint32_t leaderIndex = 0;
  try {
    leaderIndex = GroupLeader(index);
  } catch (const NoGroupLeader&) {
    // Having no leader is an ordinary outcome here: there is no group to queue for.
    return;
  }
  AdviceItem& leaderItem = At(leaderIndex);
  hooks.QueueActionDownloads(leaderItem, leaderIndex, offerArgument);
  if (leaderItem.flags & NotationFlags::Offer) hooks.UpdateItemOffer(leaderItem, leaderIndex, offerArgument);
  if (offerArgument) hooks.ResetItemStepRecord(leaderIndex);
}

namespace {

// Verifies the item at `index`: false when its file was problematic (and left the list) or
// the evaluation was interrupted.
bool Verify(AdviceList& list, AdviceItem& item, std::uint32_t index, RelevanceResult& result, const char* problem) {
  Site& site = *item.file->site;
  // A damaged or rewritten content file keeps its items as they were until its gather has
  // fetched it again or its next visit has read it anew.
  if (!item.file->ItemsReadable()) return false;
  try {
    const TracedItem traced = TracedItemOf(item);
    EvaluationTrace trace(UText("Verify Tarnel Relevance"), traced);
    EvaluateRelevantMessage(result, index, item);
    // groupSubAction decides whether the group leader is evaluated again too.
    list.UpdateItemRelevance(item, index, result, result.groupSubAction);
    return true;
  } catch (const MessageFileError&) {
    MessageFile& file = *item.file;
    // The log line is built before the removal, which destroys the item that `item` refers to.
    // Callers must not touch the item after a false result.
    LogSiteStatus(site, UText(std::string(problem) + file.fileName + " tarnel " + std::to_string(item.itemId)));
    list.RemoveFileItems(file, false);
  } catch (const ControlAction&) {
    // Interrupted: nothing verified.
  }
  return false;
}

}  // namespace

// "Not found" is the Count() at the time of return. A problematic file leaves the list during the
// call, so compare the result with Count() afterwards and not with a value taken before.
std::uint32_t AdviceList::EvaluateTarnelRelevance(UText siteName, std::uint64_t id) {
  Site* site = SiteList::FindByName(siteName);
  if (id == 0 || !site) return Count();
  for (std::uint32_t index = 0; index < Count(); ++index) {
    AdviceItem& item = *items_[index];
    if (item.file->site != site || item.itemId != id || !IsItemEnabled(item, index)) continue;
    RelevanceResult result;
    return Verify(*this, item, index, result, "AdviceList::EvaluateTarnelRelevance Problematic file ") ? index
                                                                                                        : Count();
  }
  return Count();
}

// Looks for the first match as EvaluateTarnelRelevance does, but passes over items whose state is
// not loaded. The three flags become false when no item matches; when the matching item cannot be
// verified, they keep the values the caller gave them.
void AdviceList::EvaluateTarnelRelevanceById(Site* site, std::uint64_t id, bool& runToCompletion,
                                             bool& continueOnError, bool& retryDelay) {
  if (id != 0 && site) {
    for (std::uint32_t index = 0; index < Count(); ++index) {
      AdviceItem& item = *items_[index];
      if (item.file->site != site || !(item.flags & NotationFlags::StateLoaded) || item.itemId != id ||
          !IsItemEnabled(item, index))
        continue;
      RelevanceResult result;
      if (Verify(*this, item, index, result, "AdviceList::EvaluateTarnelRelevance by id Problematic file ")) {
        runToCompletion = result.runToCompletion;
        continueOnError = result.continueOnError;
        retryDelay = result.hasRetryDelay;
      }
      return;
    }
  }
  runToCompletion = continueOnError = retryDelay = false;
}

// Does for a ready-made state what UpdateItemRelevance does for a result, in the same order: bits,
// notifications, stamp. It also writes bits 9 and 14, and it does not evaluate the group leader.
void AdviceList::SetItemState(std::uint32_t index, const ItemState& state) {
  AdviceItem& item = At(index);
  auto setBit = [&](std::uint32_t bit, bool value) {
    if (((item.flags >> bit) & 1) != static_cast<std::uint32_t>(value)) item.SetNotationFlag(bit, value);
  };
  setBit(9, state.bit9);
  setBit(14, state.bit14);
  const bool changed = ((item.flags & NotationFlags::Relevant) != 0) != state.relevant;
  if (changed) {
    item.SetRelevant(state.relevant, index, 0);
    if (!state.relevant) item.flagsByte &= static_cast<std::uint8_t>(~AdviceItem::kListedMark);
  }
  if (state.bit12 && !(item.flags & 0x1000)) item.SetNotationFlag(12, true);
  setBit(11, state.bit11);
  setBit(10, state.bit10);
  setBit(16, state.bit16);
  setBit(17, state.bit17);
  NotifyItemState(false, state.relevant, item, index, changed);
  if (changed) AdviceListHooks::Instance().ItemRelevanceChanged(item, index, state.relevant);
  std::copy(state.stamp, state.stamp + 4, item.relevanceStamp);
}

void AdviceList::UpdateItemFromNotation(NotationHolder& holder, std::uint32_t index, const MergedItem& merged) {
  AdviceItem& item = At(index);
  // Has to come before TransferNotation, which is given the range.
  item.rangeEnd = merged.endOffset;
  const bool leader = IsGroupLeader(index);
  constexpr std::uint32_t kOwnBits = NotationFlags::Leaf | 0x80 | NotationFlags::Group | NotationFlags::Offer | 0x8000;
  const std::uint32_t carried = holder.TransferNotation(*item.file, item.itemId, item.ordinal, item.flags,
                                                        item.rangeStart, item.rangeEnd, item.parentDistance, leader);
  // The bits in kOwnBits come from the item as it stands and the others from what TransferNotation
  // returns. Without the mask, an Offer flag that only the carried word has would come back.
  item.SetFlagWord((carried & ~kOwnBits) | (item.flags & kOwnBits) | NotationFlags::StateLoaded);
  // The first test that holds wins, so an item that is both multipart and plain analysis gets 64;
  // with none it stays 32.
  std::uint16_t kind = 32;
  if (merged.multipartAnalysis)
    kind = 64;
  else if (merged.plainAnalysis)
    kind = 8;
  else if (merged.analysisTemplatePart)
    kind = 128;
  else if (merged.actionPart)
    kind = 16;
  bool suppress = false;
  {
    // The block closes this handle before NotifyItemState opens its own on the same item.
    NotationHandle notation(item);
    // GetForUpdate is asked for only when the bit is missing, so a record that already has it is
    // merely read.
    if (!(notation.Get().actionState & kind)) {
      NotationRecord& record = notation.GetForUpdate();
      record.actionState = static_cast<std::uint16_t>(record.actionState | kind);
    }
    if (kind == 64 && !(item.flags & NotationFlags::Analysis)) item.SetNotationFlag(2, true);
    const std::uint16_t state = notation.Get().actionState;
    // 0xF8 covers the five kinds (8, 16, 32, 64 and 128), and 0x10 is the action part. An item
    // with a kind but no action part is held back unless it leads a group.
    if ((state & 0xF8) && !(state & 0x10)) suppress = !leader;
  }
  NotifyItemState(suppress, (item.flags & NotationFlags::Relevant) != 0, item, index, false);
}

// A failed read leaves ReadAdviceFile by exception, so the file is then neither completed nor
// listed again.
void AdviceList::ReadContentFile(MessageFile& file, NotationHolder& holder) {
  MergeAdvisoryReceiver receiver(holder, *this, file);
  if (ReadAdviceFile(receiver)) {
    receiver.FileCompleted();
    file.SetUnlisted(false);
  }
}

bool AnySiteHasPendingItems() {
  for (Site* site = SiteList::Head(); site; site = site->Next()) {
    if (site->CountPendingItems() != 0) return true;
  }
  return false;
}

// Feeds the file to the receiver through the digest chain, in pieces of up to 16384 bytes. It
// returns true or goes through TurnIntoMessageFileError, whatever was thrown, including by the
// receiver.
bool ReadAdviceFile(AdviceListReceiver& receiver) {
  MessageFile& file = *receiver.GetTarget();
  bool open = false;
  try {
    file.Open();
    open = true;
    // What another writer changes while it is read is not what the items were taken from.
    const ContentFileStamp read = file.StampOnDisk();
    DigestReaderChain chain(receiver);
    chain.Start();
    std::vector<char> window(16384);
    for (FileReadingLoop loop(MutableUText(window.data(), window.size()), file.Path(), 0); loop.Remaining() != 0;
         loop.Consume()) {
      chain.Receive(loop.Chunk());
    }
    chain.Finish();
    file.FileInSync(read);
    // Cleared before the release, so that a throw from ReleaseUse does not make the handler
    // release a second time.
    open = false;
    file.ReleaseUse();
    return true;
  } catch (...) {
    if (open) file.ReleaseUse();
    TurnIntoMessageFileError(file, "ReadAdviceFile");
  }
}

// Writes the changed notation records of one site to their files. Records that are not loaded, not
// dirty or in a sidelined file are passed over.
void SiteNotations::OpenMarkedForSite(Site& site) {
  ClientCpuBudget::Check();
  AdviceList* list = AdviceList::Existing();
  if (!list) return;
  // The walk writes neighbouring records of each file in order: they go out a run at a time.
  std::optional<NotationBufferScope> buffer;
  // A buffer scope is opened only when buffering is not enabled yet, so one that a caller holds
  // stays in charge.
  if (!NotationFileBuffer::IsEnabled()) buffer.emplace(true);
  for (std::uint32_t index = 0; index < list->Count(); ++index) {
    AdviceItem& item = list->At(index);
    NotationRecord* record = item.notation;
    if (item.file->site == &site && record && record->dirty && !item.file->sideLined) {
      item.file->GetNotationFile().Write(*record, item.ordinal);
      // Cleared only after Write has returned, so a record whose write throws stays dirty for the
      // next walk.
      record->dirty = false;
    }
    // Runs after indexes 7, 15, 23 and so on, counting items of other sites too. A check that
    // throws abandons the walk, and the records not reached keep their dirty mark.
    if ((index + 1) % 8 == 0) ClientCpuBudget::Check();
  }
  if (buffer) buffer->End();
}
