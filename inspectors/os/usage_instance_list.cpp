// The usage instance list and its scan state.
#include "inspectors/os/usage_instance_list.h"

#include <memory>
#include <new>

namespace {

// Texts match ignoring ASCII case; two empty texts match, an empty and a non-empty do not.
bool Matches(const UsageInstance& instance, UText second, UText first, std::uint64_t key) {
  return instance.key == key && UTextEqualsIgnoringCase(UText(instance.second), second) &&
         UTextEqualsIgnoringCase(UText(instance.first), first);
}

}  // namespace

UsageInstance* UsageInstanceList::Find(UText second, UText first, std::uint64_t key) const {
  for (UsageInstance* instance = head_; instance; instance = instance->next)
    if (Matches(*instance, second, first, key)) return instance;
  return nullptr;
}

UsageInstance* UsageInstanceList::Push(UText second, UText first, std::uint64_t key, std::int32_t count) {
  std::pmr::polymorphic_allocator<UsageInstance> allocator(memory_);
  UsageInstance* instance = allocator.allocate(1);
  try {
    // The texts take their memory from the same resource.
    new (instance) UsageInstance{count, key, std::pmr::string(first.begin, first.Length(), memory_),
                                 std::pmr::string(second.begin, second.Length(), memory_), head_};
  } catch (...) {
    allocator.deallocate(instance, 1);
    throw;
  }
  head_ = instance;
  return instance;
}

void UsageInstanceList::Add(UText second, UText first, std::uint64_t key, std::int32_t count) {
  if (!Find(second, first, key)) Push(second, first, key, count);
}

UsageInstance* UsageInstanceList::Adjust(UsageAdjustment kind, UText second, UText first, std::uint64_t key) {
  UsageInstance* instance = Find(second, first, key);
  if (!instance) return kind == UsageAdjustment::Decrement ? nullptr : Push(second, first, key, 1);
  if (kind == UsageAdjustment::Increment) {
    ++instance->count;
    return instance;
  }
  if (instance->count == 0) return nullptr;
  --instance->count;
  return instance;
}

void UsageInstanceList::Clear() {
  std::pmr::polymorphic_allocator<UsageInstance> allocator(memory_);
  while (head_) {
    UsageInstance* instance = head_;
    head_ = instance->next;
    std::destroy_at(instance);
    allocator.deallocate(instance, 1);
  }
}

void UsageScanState::StartScan(std::int64_t time) {
  cursor = instances.Head();
  counter = 0;
  mode = 1;
  firstTime = time;
  firstTimeSet = true;
}

void UsageScanState::StartRescan(std::int64_t time) {
  cursor = instances.Head();
  counter = 0;
  mode = 2;
  firstTime = secondTime = time;
  secondTimeSet = true;
}

void UsageScanState::ResetCounts() {
  for (UsageInstance* instance = instances.Head(); instance; instance = instance->next) instance->count = 0;
  cursor = nullptr;
}

void UsageScanState::Restart(std::int64_t first, std::int64_t second) {
  ResetCounts();
  firstTime = first;
  secondTime = second;
  firstTimeSet = secondTimeSet = true;
}
