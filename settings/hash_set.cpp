/*
 * Keeps a set of digest numbers and feeds one stream to a digest receiver for each of them. The
 * set builders go through Insert, so zeros and repeats drop out. Begin, each chunk and End pass to
 * the receivers in ascending NID order.
 */
#include "settings/hash_set.h"

#include <openssl/evp.h>
#include <openssl/objects.h>

void IntSet::RetainOnly(const IntSet& other) {
  std::erase_if(values_, [&](std::int32_t value) { return !other.Contains(value); });
}

IntSet IntSet::FromOne(std::int32_t a) {
  IntSet set;
  set.Insert(a);
  return set;
}

IntSet IntSet::FromTwo(std::int32_t a, std::int32_t b) {
  IntSet set = FromOne(a);
  set.Insert(b);
  return set;
}

IntSet IntSet::FromThree(std::int32_t a, std::int32_t b, std::int32_t c) {
  IntSet set = FromTwo(a, b);
  set.Insert(c);
  return set;
}

void HashSet::SetAlgorithms(const IntSet& algorithms) {
  if (&algorithms != &algorithms_) algorithms_ = algorithms;
  // The old receivers are destroyed here, so pointers that Find returned earlier must not be used
  // afterwards.
  receivers_.clear();
  for (std::int32_t nid : algorithms_) {
    receivers_[nid] = std::make_unique<OpenSSLHashReceiver>(DigestByNid(nid));
  }
}

OpenSSLHashReceiver* HashSet::Find(std::int32_t nid) const {
  auto found = receivers_.find(nid);
  return found == receivers_.end() ? nullptr : found->second.get();
}

void HashSet::Begin() {
  for (auto& [nid, receiver] : receivers_) receiver->Begin();
}

void HashSet::Receive(UText bytes) {
  for (auto& [nid, receiver] : receivers_) receiver->Receive(bytes);
}

void HashSet::End() {
  for (auto& [nid, receiver] : receivers_) receiver->End();
}
