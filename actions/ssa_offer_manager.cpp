#include "actions/ssa_offer_manager.h"

// Only an enabled manager would follow offers; this one never is, so each operation ends at
// its first test.

void SSAOfferManager::NoteOffer(AdviceItem*, std::uint32_t, bool) {
  if (!enabled_) return;
}

void SSAOfferManager::ProcessChanges() {
  if (!enabled_ || evaluatingCorrelated_) return;
}

void SSAOfferManager::OfferAccepted(AdviceItem*, std::uint32_t) {
  if (!enabled_) return;
}

void SSAOfferManager::RemoveItems(std::uint32_t, std::uint32_t) {
  if (!enabled_) return;
}

void SSAOfferManager::LoadPendingOfferScript() {
  if (!enabled_) return;
}

SSAOfferManager& TheSSAOfferManager() {
  static SSAOfferManager manager;
  return manager;
}
