#include "agent/registration/relay_probe.h"

#include <algorithm>

#include "http/client/relay_selection_log_receiver.h"

namespace {

RelayProbeFactory installedFactory = nullptr;

class PingerProbe final : public RelayHostProbe {
 public:
  PingerProbe(std::vector<HostCandidate> candidates, const RelayProbeParameters& p)
      : pinger_(std::make_unique<IcmpPinger>(std::move(candidates), p.maxTTL, p.pingDelayMicroseconds,
                                             ToHostCandidate(p.hint), p.minimalRepetitions, p.replyWaitMicroseconds,
                                             &log_)) {
    pinger_->SetupListening(p.mode);
  }
  HostEntry SelectNext() override { return ToHostEntry(pinger_->SelectNextHost()); }

 private:
  EMsgHostSelectorReceiver log_;
  // Its destructor may raise (a socket that fails to close); held apart so ours need not.
  std::unique_ptr<IcmpPinger> pinger_;
};

}  // namespace

void SetRelayProbeFactory(RelayProbeFactory factory) { installedFactory = factory; }

std::unique_ptr<RelayHostProbe> MakeRelayHostProbe(std::vector<HostCandidate> candidates,
                                                   const RelayProbeParameters& parameters) {
  if (installedFactory) return installedFactory(std::move(candidates), parameters);
  return std::make_unique<PingerProbe>(std::move(candidates), parameters);
}

HostEntry ToHostEntry(const HostCandidate& candidate) {
  HostEntry entry;
  entry.name = candidate.Name;
  entry.selectionTime = candidate.Expiry;
  entry.address = candidate.Address;
  entry.portNumber = candidate.Port;
  entry.priority = candidate.Priority;
  entry.weight = candidate.Weight;
  entry.distanceLow = candidate.Floor;
  entry.distanceHigh = candidate.Distance;
  entry.competitionSize = candidate.GroupSize;
  entry.competitionWeight = candidate.GroupWeight;
  std::copy(std::begin(candidate.Hops), std::end(candidate.Hops), std::begin(entry.gateways));
  return entry;
}

HostCandidate ToHostCandidate(const HostEntry& entry) {
  HostCandidate candidate;
  candidate.Name = entry.name;
  candidate.Expiry = entry.selectionTime == HostEntry::Never ? 0 : entry.selectionTime;
  candidate.Address = entry.address;
  candidate.Port = entry.portNumber;
  candidate.Priority = entry.priority;
  candidate.Weight = entry.weight;
  candidate.Floor = entry.distanceLow;
  candidate.Distance = entry.distanceHigh;
  candidate.GroupSize = entry.competitionSize;
  candidate.GroupWeight = entry.competitionWeight;
  std::copy(std::begin(entry.gateways), std::end(entry.gateways), std::begin(candidate.Hops));
  return candidate;
}
