// What the content-item list tells the action manager: removed items, the running action's
// index, relevant actions to list, offers, fresh step records, and the list going away.
#pragma once

#include "sites/content/advice_list.h"

class ActionManagerListHooks : public AdviceListHooks {
 public:
  void RemoveAction(std::uint32_t first, std::uint32_t end) override;
  // The walk starts over from its saved position once the list stops changing under it.
  void RestartBackgroundEvaluation() override;
  std::uint32_t ActiveActionIndex() override;
  // True while the self-service offer manager is off: an offer past its limits is then failed
  // and blocked like any other action.
  bool OffersDisabled() override;
  void QueueActionDownloads(AdviceItem& item, std::uint32_t index, bool reset) override;
  // An item marked as an offer is noted by the offer manager.
  void UpdateItemOffer(AdviceItem& item, std::uint32_t index, bool justEvaluated) override;
  void ResetItemStepRecord(std::uint32_t index) override;
  // A report is due, whatever the item is; one that stops being relevant leaves the pending list.
  void ItemRelevanceChanged(AdviceItem& item, std::uint32_t index, bool relevant) override;
  // The pending downloads and the listed actions go with the items.
  void ListDestroyed() override;
};

// The content-item list talks to the action manager from here on, with no evaluation context of
// its own. The agent installs a subclass that evaluates in its context instead.
void InstallActionListHooks();
