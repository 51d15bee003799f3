#include "http/server/waiting_places.h"

#include <map>

PlaceChoice ChooseWaitingPlace(std::span<const WaitingPlace> held, std::size_t most,
                               const std::optional<IPAddress>& newcomer, std::int64_t now, std::int64_t patience) {
  if (most == 0 || held.size() < most) return {true, std::nullopt};
  struct Tally {
    std::size_t count = 0;
    std::size_t oldest = 0;
  };
  std::map<IPAddress, Tally> tallies;
  for (std::size_t i = 0; i < held.size(); ++i) {
    Tally& tally = tallies[held[i].peer];
    if (tally.count == 0 || held[i].since < held[tally.oldest].since) tally.oldest = i;
    ++tally.count;
  }
  const std::pair<const IPAddress, Tally>* top = nullptr;
  for (const auto& entry : tallies) {
    if (top == nullptr || entry.second.count > top->second.count ||
        (entry.second.count == top->second.count &&
         held[entry.second.oldest].since < held[top->second.oldest].since))
      top = &entry;
  }
  std::size_t own = 0;
  if (newcomer) {
    const auto found = tallies.find(*newcomer);
    if (found != tallies.end()) own = found->second.count;
  }
  const std::size_t victim = top->second.oldest;
  const bool sameAddress = newcomer && *newcomer == top->first;
  if (!sameAddress && top->second.count >= own + 2) return {true, victim};
  if (now - held[victim].since >= patience) return {true, victim};
  return {false, std::nullopt};
}
