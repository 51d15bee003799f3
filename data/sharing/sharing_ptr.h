// SharingPtr<T>: the handle through which one heap object is shared by several owners, on
// any threads. The count block is allocated once per object and its count is changed only
// under the block's own lock; the owner that drops the last reference deletes the object.
#pragma once

#include <cstdint>
#include <utility>

// The count-block operations; they know nothing of the object the count belongs to.
class SharingPtrBase {
 public:
  class CountBlock;

  // A new block with the count 1.
  static CountBlock* CreateCount();
  // `out` takes `source`'s block; the count goes up by one.
  static void Share(CountBlock*& out, CountBlock* source);
  // Drops one reference; frees the block at 0. True when this call dropped the last one,
  // which tells the caller (and only that caller) to free what the count guarded.
  static bool Release(CountBlock* block);
  static bool IsUnique(CountBlock* block);
  static void SwapPointers(CountBlock*& a, CountBlock*& b) { std::swap(a, b); }
  // `target` shares `source`'s block and gives up its own; safe when both are the same.
  static void Assign(CountBlock*& target, CountBlock* source);
  // The current count, for tests and diagnostics.
  static std::int32_t Count(CountBlock* block);
};

template <typename T>
class SharingPtr : public SharingPtrBase {
 public:
  // Takes ownership of `object` (which may be null) with a fresh count.
  explicit SharingPtr(T* object = nullptr) : object_(object), count_(nullptr) {
    try {
      count_ = CreateCount();
    } catch (...) {
      delete object;
      throw;
    }
  }
  SharingPtr(const SharingPtr& other) : object_(other.object_), count_(nullptr) { Share(count_, other.count_); }
  SharingPtr& operator=(const SharingPtr& other) {
    SharingPtr copy(other);
    std::swap(object_, copy.object_);
    SwapPointers(count_, copy.count_);
    return *this;
  }
  ~SharingPtr() {
    if (Release(count_)) delete object_;
  }

  T* Get() const { return object_; }
  T& operator*() const { return *object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  bool IsUnique() const { return SharingPtrBase::IsUnique(count_); }

 private:
  T* object_;
  CountBlock* count_;
};
