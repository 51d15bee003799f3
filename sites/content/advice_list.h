// The content-item list: every content item of every loaded site, in site and file order,
// each file's items contiguous and addressed by index. Items are held by pointer, so an
// item's address (and its cache links) stays put when items before it are removed. Every
// registered receiver is told of each removed range. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/exceptions/debuggable_exception.h"
#include "sites/content/notation_cache.h"
#include "sites/content/notation_file.h"
#include "sites/content/relevant_message_fields.h"

class AdviceListReceiver;
class Site;
class NotationHolder;
class InspectorContext;
class SiteData;

struct NoGroupLeader : DebuggableException {};
struct InvalidIndex : DebuggableException {};

// What the list tells the action manager, the offer manager and the background evaluation.
// actions/ installs its own; the built-in one does nothing.
class AdviceListHooks {
 public:
  virtual ~AdviceListHooks() = default;
  // Items [first, end) are gone; later indices move down by end - first.
  virtual void RemoveAction(std::uint32_t first, std::uint32_t end);
  // The background walk stops and starts over (its indices may be stale).
  virtual void RestartBackgroundEvaluation();
  // The index of the item whose action is running, or all ones.
  virtual std::uint32_t ActiveActionIndex();
  // Whether self-service offers are turned off.
  virtual bool OffersDisabled();
  // The context that relevance expressions are evaluated in.
  virtual InspectorContext* EvaluationContext();
  // A relevant state for the action manager, an offer for the offer manager, and a fresh
  // step record for a group's action.
  virtual void QueueActionDownloads(AdviceItem& item, std::uint32_t index, bool offerArgument);
  virtual void UpdateItemOffer(AdviceItem& item, std::uint32_t index, bool offerArgument);
  virtual void ResetItemStepRecord(std::uint32_t index);
  // The item's relevance turned to `relevant` (the report has something new to tell).
  virtual void ItemRelevanceChanged(AdviceItem& item, std::uint32_t index, bool relevant);
  // The list is going away: the action manager drops its pending downloads and the
  // evaluation context its item references.
  virtual void ListDestroyed();

  static AdviceListHooks& Instance();
  static void Install(AdviceListHooks* hooks);
  // False while the built-in hooks answer.
  static bool IsInstalled();
};

// The saved site, item index and flag of an evaluation in progress.
struct EvaluationPosition {
  SiteData* siteData = nullptr;
  std::uint32_t index = 0xFFFFFFFFu;
  std::uint8_t flag = 1;
};

// Makes the item at `index` the current evaluation item (the action that "action" names) for
// the scope's life and puts the previous one back, so that an evaluation nested in another
// leaves the outer one's item in place. The position's site is not touched. Nothing happens
// while there is no list.
class CurrentEvaluationItem {
 public:
  explicit CurrentEvaluationItem(std::uint32_t index);
  ~CurrentEvaluationItem();
  CurrentEvaluationItem(const CurrentEvaluationItem&) = delete;
  CurrentEvaluationItem& operator=(const CurrentEvaluationItem&) = delete;

 private:
  std::uint32_t saved_ = EvaluationPosition{}.index;
  bool set_ = false;
};

class AdviceList : public NotationItemHooks, public NotationRestoreTarget {
 public:
  static AdviceList& Instance();
  // The list when it was made, else null.
  static AdviceList* Existing();
  static void DestroyInstance();
  friend class CurrentEvaluationItem;

  std::uint32_t Count() const { return static_cast<std::uint32_t>(items_.size()); }
  AdviceItem& At(std::uint32_t index) const { return *items_.at(index); }
  std::uint32_t Generation() const { return generation_; }

  void AddReceiver(AdviceListReceiver& receiver);
  void RemoveReceiver(AdviceListReceiver& receiver);

  // The first index of the file's items (stored in the file), or the count.
  std::uint32_t FindFileFirstIndex(MessageFile& file);
  struct NewItem {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint32_t parentIndex = 0;
    bool analysis = false;
    bool leaf = false;
    bool urgent = false;
    bool group = false;
    bool version7 = false;
    bool offer = false;
    bool suppressReporting = false;
    bool includeInGroupApplicability = false;
    std::uint64_t id = 0;
  };
  // Appends the item that is at `index` of the walk; answers includeInGroupApplicability.
  bool AppendItem(MessageFile& file, std::uint32_t index, const NewItem& item);
  // Every item of the file leaves the list (nothing when the file is unlisted).
  void RemoveFileItems(MessageFile& file, bool fromBackground);

  bool IsGroupLeader(std::uint32_t index) override;
  bool IsGroupMember(std::uint32_t index) const;
  // NoGroupLeader for index 0, a non-group item, or a parent distance of 0 or beyond the index.
  std::uint32_t GroupLeader(std::uint32_t index) const;
  bool IsItemEnabled(const AdviceItem& item, std::uint32_t index);

  // Over the leaf children of the item (the following items inside its range).
  bool ChildrenSatisfyBoth(std::uint32_t index) const;
  bool ChildrenSatisfyBit16(std::uint32_t index) const;
  bool AnyChildFailed(std::uint32_t index) const;

  // Stores the outcome of one evaluation in the item.
  void UpdateItemRelevance(AdviceItem& item, std::uint32_t index, const RelevanceResult& result,
                           bool reevaluateLeader);
  // The background receiver's form: the bits that differ, the relevant state, the stamp.
  struct ItemState {
    bool relevant = false;
    bool bit9 = false, bit14 = false, bit12 = false, bit11 = false, bit10 = false, bit16 = false, bit17 = false;
    std::uint32_t stamp[4] = {0, 1, 1, 1};
  };
  void SetItemState(std::uint32_t index, const ItemState& state);
  // The merge receivers' form: the end offset, the flag word carried over through `holder`,
  // the state-loaded bit and the kind bit of the notation's action state.
  struct MergedItem {
    bool multipartAnalysis = false;
    bool plainAnalysis = false;
    bool analysisTemplatePart = false;
    bool actionPart = false;
    std::uint32_t endOffset = 0;
  };
  void UpdateItemFromNotation(NotationHolder& holder, std::uint32_t index, const MergedItem& merged);
  // Hands a relevant-state change to the action manager.
  void NotifyItemState(bool suppress, bool relevant, AdviceItem& item, std::uint32_t index, bool offerArgument);
  // Verifies one item of the named site: its index, or the count when nothing was verified.
  std::uint32_t EvaluateTarnelRelevance(UText siteName, std::uint64_t id);
  // The same for an item whose state is loaded, in a site object; reports three bytes of the
  // result (all 0 when no item matches, unchanged when the evaluation failed).
  void EvaluateTarnelRelevanceById(Site* site, std::uint64_t id, bool& runToCompletion, bool& continueOnError,
                                   bool& retryDelay);

  void MarkItemForReport(std::uint32_t index);
  void SetItemReportFlag(std::uint32_t index, bool value);
  void ResetItemStamps();
  // The item is evaluated afresh: its stamp is cleared and it counts as changed.
  void ResetItemGuards(std::uint32_t index);

  // The evaluation position: saved and set, and put back.
  void SaveEvaluationPosition(EvaluationPosition& saved, SiteData* siteData, std::uint32_t index, std::uint8_t flag);
  // The current site becomes the one named by the (percent-encoded) text, null when none.
  void SaveEvaluationPositionForSiteContext(EvaluationPosition& saved, UText siteContext);
  void RestoreEvaluationPosition(const EvaluationPosition& saved);
  // The site of the position is the process's current site (SiteDataList::Current).
  EvaluationPosition Position() const;

  // Restoring notations: the rows' items join the list.
  void AppendRestoredItem(MessageFile& file, const RestoredItem& item) override;
  // A file that changed, or whose rows could not be read, is read again through a merging
  // reader that carries the notations over through `holder`.
  void ReadContentFile(MessageFile& file, NotationHolder& holder) override;

 private:
  bool IsGroupItemAt(std::uint32_t index) const { return (items_[index]->flags & NotationFlags::Group) != 0; }
  // The first leaf child with bit 19 and `wanted`; true also when there is no such child.
  bool ChildrenSatisfy(std::uint32_t index, std::uint32_t wanted) const;

  std::vector<std::unique_ptr<AdviceItem>> items_;
  std::vector<AdviceListReceiver*> receivers_;
  std::uint32_t generation_ = 0;
  EvaluationPosition position_;
};

// An evaluation position (current site, item index, flag) for as long as the scope lives; the
// previous one comes back at its end, also on exceptions.
class EvaluationPositionScope {
 public:
  EvaluationPositionScope(AdviceList& list, SiteData* siteData, std::uint32_t index = EvaluationPosition{}.index,
                          std::uint8_t flag = EvaluationPosition{}.flag)
      : list_(list) {
    list_.SaveEvaluationPosition(saved_, siteData, index, flag);
  }
  ~EvaluationPositionScope() { list_.RestoreEvaluationPosition(saved_); }
  EvaluationPositionScope(const EvaluationPositionScope&) = delete;
  EvaluationPositionScope& operator=(const EvaluationPositionScope&) = delete;

 private:
  AdviceList& list_;
  EvaluationPosition saved_;
};

// Whether some site has a content file whose items are not in the list yet and that is not
// side-lined.
bool AnySiteHasPendingItems();

// Reads the receiver's whole target file through it, then records the file's size and time;
// true when it did. A stop does not cut it short: the file's items, and the notations a gather
// or a restore carries over to them, would be saved at the stop as all the file holds, and the
// next start would take a file of two actions for one of none. Every failure is a
// MessageFileError.
bool ReadAdviceFile(AdviceListReceiver& receiver);

namespace SiteNotations {
// Writes the changed notations of the site's listed items to their notation files.
void OpenMarkedForSite(Site& site);
}  // namespace SiteNotations
