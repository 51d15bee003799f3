/*
 * Keeps what is known of one wanted file and chooses the peer to fetch it from. The constructor
 * works out from two client options and the free storage space whether the file fits the cache.
 * Candidates sit in a set ordered by address; adding, finding and removing them starts by parsing
 * the address text, so different spellings of one address meet. PickCandidate then draws one at
 * random, weighted by priority. Nothing here takes a lock.
 */
#include "agent/peers/ombrel_file_entry.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "agent/core/client_options.h"
#include "inspectors/general/random_values.h"
#include "platform/files/storage_locations.h"
#include "relevance/datetime/date_time.h"

namespace {

constexpr std::size_t kPickedCandidates = 15;

// Turns both kinds of failure, an exception and an invalid result, into an empty value, so callers
// have one case to test.
std::optional<IPAddress> ParsedAddress(UText text) {
  try {
    IPAddress address = IPAddress::ParseText(text);
    if (!address.IsValid()) return std::nullopt;
    return address;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Compares the same three things as OmbrelCandidateOrder, so at most one entry of the set can
// match an address.
bool SameAddress(const IPAddress& a, const IPAddress& b) {
  return a.isIPv6 == b.isIPv6 && std::memcmp(a.address, b.address, sizeof a.address) == 0 &&
         a.Zone().View() == b.Zone().View();
}

std::optional<std::uint64_t> StorageFreeBytes() {
  try {
    const std::uint64_t free = StorageLocations::RequireStorageLocation().FreeSpace();
    // All bits set is taken as "no figure", not as a huge free space.
    if (free == ~0ull) return std::nullopt;
    return free;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

bool OmbrelCandidateOrder::operator()(const OmbrelPeerCandidate& a, const OmbrelPeerCandidate& b) const {
  if (a.address.isIPv6 != b.address.isIPv6) return a.address.isIPv6 < b.address.isIPv6;
  // Compares raw bytes, so a last byte of 9 sorts before 10, unlike in text order.
  const int bytes = std::memcmp(a.address.address, b.address.address, sizeof a.address.address);
  if (bytes != 0) return bytes < 0;
  return a.address.Zone().View() < b.address.Zone().View();
}

bool OmbrelFitsCache(std::uint64_t size, std::uint64_t limit, std::uint64_t minimumFree,
                     std::optional<std::uint64_t> freeBytes) {
  if (limit == 0 && minimumFree == 0) return true;
  if (size > limit) return false;
  if (!freeBytes) return true;
  // The first test keeps the unsigned subtraction from wrapping. The floor itself must stay
  // exceeded: size 30 with 100 free leaves 70, which fails a floor of 70 and passes one of 69.
  return size <= *freeBytes && *freeBytes - size > minimumFree;
}

OmbrelFileEntry::OmbrelFileEntry(UText hashText, std::uint64_t fileSize, std::uint64_t actionId)
    : hash(hashText.ToStdString()), size(fileSize), stateTime(CurrentTimeValue() + LocalTimeZoneOffset().microseconds) {
  actionIds.insert(actionId);
  // Megabytes to bytes. The cast comes before the shift because 4096 MB is 4294967296 bytes, one
  // more than 32 bits hold.
  const std::uint64_t limit = static_cast<std::uint64_t>(GetUIntClientOption(96)) << 20;
  const std::uint64_t minimumFree = static_cast<std::uint64_t>(GetUIntClientOption(97)) << 20;
  // With both options at zero the answer is known without the free space, so the storage is not
  // queried.
  cacheable = OmbrelFitsCache(size, limit, minimumFree,
                              limit == 0 && minimumFree == 0 ? std::nullopt : StorageFreeBytes());
}

bool OmbrelFileEntry::AddCandidate(std::uint64_t clientId, UText address, std::uint32_t priority) {
  const std::optional<IPAddress> parsed = ParsedAddress(address);
  if (!parsed) return false;
  candidates.insert(OmbrelPeerCandidate{clientId, *parsed, priority});
  return true;
}

std::optional<OmbrelPeerCandidate> OmbrelFileEntry::FindCandidate(UText address) const {
  const std::optional<IPAddress> parsed = ParsedAddress(address);
  if (!parsed) return std::nullopt;
  for (const OmbrelPeerCandidate& candidate : candidates)
    if (SameAddress(candidate.address, *parsed)) return candidate;
  return std::nullopt;
}

void OmbrelFileEntry::RemoveCandidate(UText address) {
  if (candidates.size() < 2) return;
  const std::optional<IPAddress> parsed = ParsedAddress(address);
  if (!parsed) return;
  for (auto it = candidates.begin(); it != candidates.end(); ++it)
    if (SameAddress(it->address, *parsed)) {
      candidates.erase(it);
      // The erased iterator must not be advanced, and addresses are unique, so the search ends
      // here.
      return;
    }
}

std::optional<OmbrelPeerCandidate> OmbrelFileEntry::PickCandidate() const {
  if (candidates.empty()) return std::nullopt;
  if (candidates.size() == 1) return *candidates.begin();
  const std::size_t taken = std::min(kPickedCandidates, candidates.size());
  std::uint32_t total = 0;
  auto end = candidates.begin();
  // Leaves `end` just past the last entry counted, so the draw below walks exactly the entries in
  // the sum.
  for (std::size_t i = 0; i < taken; ++i, ++end) total += end->priority;
  std::uint32_t r = RandomBelow(total);
  for (auto it = candidates.begin(); it != end; ++it) {
    // Each entry covers a stretch of the sum as long as its priority. With priorities 5, 3, 2 and
    // r = 6, the first fails (5 > 6) and leaves r = 1, and the second is taken (3 > 1).
    if (it->priority > r) return *it;
    r -= it->priority;
  }
  // If the priorities are all zero, no entry can exceed r and the lowest address is returned.
  return *candidates.begin();
}
