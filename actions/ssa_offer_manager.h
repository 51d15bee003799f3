// The self-service offer manager. It is created disabled and nothing enables it, so offers
// reach the user-interface client only through the action manager: every operation returns at
// once and whoever asks whether it is enabled hears false.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>

class AdviceItem;

class SSAOfferManager {
 public:
  bool IsEnabled() const { return enabled_; }
  bool HasChanged() const { return changed_; }
  std::size_t OfferCount() const { return offers_.size(); }

  // Content evaluation, for each item marked as an offer.
  void NoteOffer(AdviceItem* item, std::uint32_t itemIndex, bool justEvaluated);
  // The service loop, in every pass, right after the action manager's work step.
  void ProcessChanges();
  void OfferAccepted(AdviceItem* item, std::uint32_t itemIndex);
  // The action manager, when it removes the actions of items [first, end).
  void RemoveItems(std::uint32_t firstItemIndex, std::uint32_t endItemIndex);
  // The service loop's action phase: the action script of the offer the application asked
  // for goes to it.
  void LoadPendingOfferScript();
  void MarkChanged() { changed_ = true; }

 private:
  struct Offer {
    AdviceItem* item = nullptr;
    std::uint32_t itemIndex = 0;
  };

  std::list<Offer> offers_;
  std::multimap<std::string, Offer*> byCorrelation_;
  bool enabled_ = false;
  bool evaluatingCorrelated_ = false;
  bool changed_ = true;
};

SSAOfferManager& TheSSAOfferManager();
