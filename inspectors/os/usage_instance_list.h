// The instances of running programs that the application-usage inspectors and the measurement
// logger count: each is two texts and a key the caller chooses, with a count. The list takes
// its memory from its owner's resource, so it can live in an evaluation's per-thread arena.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <string>

#include "platform/text_range.h"

struct UsageInstance {
  std::int32_t count = 0;
  std::uint64_t key = 0;
  std::pmr::string first;
  std::pmr::string second;
  UsageInstance* next = nullptr;
};

// What Adjust does with a matching instance: Increment adds one; any other kind takes one
// away unless the count is 0. Without a match, Decrement changes nothing and any other kind
// adds the instance with count 1.
enum class UsageAdjustment : std::int32_t { Other = 0, Increment = 1, Decrement = 2 };

class UsageInstanceList {
 public:
  explicit UsageInstanceList(std::pmr::memory_resource* memory = std::pmr::get_default_resource())
      : memory_(memory) {}
  ~UsageInstanceList() { Clear(); }
  UsageInstanceList(const UsageInstanceList&) = delete;
  UsageInstanceList& operator=(const UsageInstanceList&) = delete;

  // A new instance goes to the head unless a matching one exists, which stays as it is.
  void Add(UText second, UText first, std::uint64_t key, std::int32_t count);
  UsageInstance* Adjust(UsageAdjustment kind, UText second, UText first, std::uint64_t key);
  void Clear();

  UsageInstance* Head() const { return head_; }

 private:
  // The first match from the head, so the newest such instance.
  UsageInstance* Find(UText second, UText first, std::uint64_t key) const;
  UsageInstance* Push(UText second, UText first, std::uint64_t key, std::int32_t count);

  std::pmr::memory_resource* memory_;
  UsageInstance* head_ = nullptr;
};

// The per-query scan state of the application-usage inspectors over their instance list.
class UsageScanState {
 public:
  explicit UsageScanState(std::pmr::memory_resource* memory = std::pmr::get_default_resource())
      : instances(memory) {}

  void StartScan(std::int64_t time);
  void StartRescan(std::int64_t time);
  void ResetCounts();
  void Restart(std::int64_t firstTime, std::int64_t secondTime);

  UsageInstanceList instances;
  UsageInstance* cursor = nullptr;
  std::int32_t counter = 0;
  std::int32_t mode = 0;  // 1 a first scan, 2 a rescan
  std::int64_t firstTime = 0;
  std::int64_t secondTime = 0;
  bool firstTimeSet = false;
  bool secondTimeSet = false;
};
