// SharingPtr<T>: the handle through which one heap object is shared by several owners, on
// any threads. The count block is allocated once per object, or in one allocation with it
// (Make), and holds an atomic count; the owner that drops the last reference deletes the
// object. A handle may instead share the count of an owner of many objects (an arena): the
// last handle to any of them frees the owner whole. Moving a handle leaves the count alone.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>
#if __has_include(<sys/single_threaded.h>)
#include <sys/single_threaded.h>
#endif

// The count-block operations; they know nothing of the object the count belongs to.
class SharingPtrBase {
 public:
  class CountBlock {
    friend class SharingPtrBase;

   protected:
    // What the last reference frees: the object the handle points to (apart from the block,
    // or right behind it in the same allocation), or the owner the block belongs to.
    enum class Guards : std::uint8_t { SeparateObject, ObjectBehind, Owner };
    explicit CountBlock(Guards guards) noexcept : guards_(guards) {}

   private:
    std::atomic<std::int32_t> count_{1};
    Guards guards_;

   public:
    CountBlock() noexcept : guards_(Guards::SeparateObject) {}
    bool HoldsObject() const noexcept { return guards_ == Guards::ObjectBehind; }
    bool GuardsOwner() const noexcept { return guards_ == Guards::Owner; }
  };

  // The count of an owner of many objects, made with the count 1 for its maker. Handles to
  // the objects share it; when the last reference goes, `free` is called with the block.
  class OwnerCount : public CountBlock {
    friend class SharingPtrBase;

   public:
    using FreeOwner = void (*)(OwnerCount*) noexcept;
    explicit OwnerCount(FreeOwner free) noexcept : CountBlock(Guards::Owner), free_(free) {}
    // Gives up the maker's reference (or any other counted one taken with Share).
    static void ReleaseOwner(OwnerCount* owner) noexcept {
      if (DropReference(owner)) owner->free_(owner);
    }

   private:
    FreeOwner free_;
  };

  // A new block with the count 1.
  static CountBlock* CreateCount() { return new CountBlock; }
  // A block with the count 1 at the start of `storage`, whose object follows it there.
  static CountBlock* CreateCountHoldingObject(void* storage) noexcept {
    CountBlock* block = new (storage) CountBlock;
    block->guards_ = CountBlock::Guards::ObjectBehind;
    return block;
  }
  // `out` takes `source`'s block; the count goes up by one. The caller already holds a
  // reference, so nothing can be freed here and no ordering is needed.
  static void Share(CountBlock*& out, CountBlock* source) noexcept {
    if (SingleThreaded()) {
      source->count_.store(source->count_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    } else {
      source->count_.fetch_add(1, std::memory_order_relaxed);
    }
    out = source;
  }
  // Drops one reference; frees the block at 0. True when this call dropped the last one,
  // which tells the caller (and only that caller) to free what the count guarded.
  static bool Release(CountBlock* block) noexcept {
    if (!DropReference(block)) return false;
    delete block;
    return true;
  }
  // Release without freeing the block: true when this call dropped the last reference. Each
  // drop publishes the dropper's use of the object to whoever frees it.
  static bool DropReference(CountBlock* block) noexcept {
    // A count of 1 is this caller's own reference: no other holder exists who could share
    // or drop it, so the last reference goes without a read-modify-write.
    const std::int32_t count = block->count_.load(std::memory_order_acquire);
    if (count == 1) return true;
    if (SingleThreaded()) {
      block->count_.store(count - 1, std::memory_order_relaxed);
      return false;
    }
    return block->count_.fetch_sub(1, std::memory_order_acq_rel) == 1;
  }
  // Seeing 1 also sees every write of the holders that have let go, so a sole owner may
  // change the guarded object in place.
  static bool IsUnique(CountBlock* block) noexcept { return Count(block) == 1; }
  static void SwapPointers(CountBlock*& a, CountBlock*& b) noexcept { std::swap(a, b); }
  // `target` shares `source`'s block and gives up its own; safe when both are the same.
  static void Assign(CountBlock*& target, CountBlock* source) noexcept {
    CountBlock* temporary;
    Share(temporary, source);
    SwapPointers(target, temporary);
    Release(temporary);
  }
  // The current count, for tests and diagnostics.
  static std::int32_t Count(CountBlock* block) noexcept { return block->count_.load(std::memory_order_acquire); }

 protected:
  // Frees what an owner's block guards, once its last reference has gone. Out of line: seen
  // inlined beside a handle of a plain block, the compiler took the owner's fields for a read
  // past that block.
  static void FreeOwnerOf(CountBlock* block) noexcept;

 private:
  // While the process runs only this one thread, nobody can race on a count, so it
  // changes without the bus-locked read-modify-write; the flag turns false before a second
  // thread starts, and starting it publishes every count written so far.
  static bool SingleThreaded() noexcept {
#if __has_include(<sys/single_threaded.h>)
    return __libc_single_threaded;
#else
    return false;
#endif
  }
};

// A moved-from handle holds neither object nor block: it may be destroyed, assigned or copied
// (giving another empty handle), and counts as unique.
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
  SharingPtr(const SharingPtr& other) noexcept : object_(other.object_), count_(nullptr) {
    if (other.count_) Share(count_, other.count_);
  }
  SharingPtr(SharingPtr&& other) noexcept : object_(other.object_), count_(other.count_) {
    other.object_ = nullptr;
    other.count_ = nullptr;
  }
  SharingPtr& operator=(const SharingPtr& other) noexcept {
    SharingPtr copy(other);
    Swap(copy);
    return *this;
  }
  SharingPtr& operator=(SharingPtr&& other) noexcept {
    SharingPtr moved(std::move(other));
    Swap(moved);
    return *this;
  }
  // A counted handle to `object`, which `owner` keeps alive: one more reference to the owner.
  SharingPtr(T* object, OwnerCount* owner) noexcept : object_(object), count_(nullptr) { Share(count_, owner); }
  // A handle to `object` that holds no reference of its own: the links between the objects
  // of one owner, stored in the owner's memory, which the owner never destroys (destroying
  // or assigning to such a link would drop a reference it never took). Copies of it are
  // counted handles like any other.
  static SharingPtr OwnerLink(T* object, OwnerCount* owner) noexcept { return SharingPtr(object, static_cast<CountBlock*>(owner)); }

  ~SharingPtr() {
    if (!count_) return;
    if (count_->HoldsObject()) {
      if (!DropReference(count_)) return;
      object_->~T();
      count_->~CountBlock();
      ::operator delete(static_cast<void*>(count_));
    } else if (count_->GuardsOwner()) {
      if (DropReference(count_)) FreeOwnerOf(count_);
    } else if (Release(count_)) {
      delete object_;
    }
  }

  // A `U` made from `args` sharing one allocation with its count: half the allocations of
  // SharingPtr(new U(...)) for trees of many small values.
  template <typename U = T, typename... Args>
  static SharingPtr Make(Args&&... args) {
    static_assert(std::is_same_v<T, U> || std::has_virtual_destructor_v<T>,
                  "the last holder destroys the object through T");
    static_assert(alignof(U) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    constexpr std::size_t offset = (sizeof(CountBlock) + alignof(U) - 1) / alignof(U) * alignof(U);
    void* storage = ::operator new(offset + sizeof(U));
    U* object;
    try {
      object = new (static_cast<unsigned char*>(storage) + offset) U(std::forward<Args>(args)...);
    } catch (...) {
      ::operator delete(storage);
      throw;
    }
    return SharingPtr(object, CreateCountHoldingObject(storage));
  }

  T* Get() const { return object_; }
  T& operator*() const { return *object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  bool IsUnique() const { return !count_ || SharingPtrBase::IsUnique(count_); }

 private:
  void Swap(SharingPtr& other) noexcept {
    std::swap(object_, other.object_);
    SwapPointers(count_, other.count_);
  }

  SharingPtr(T* object, CountBlock* count) noexcept : object_(object), count_(count) {}

  T* object_;
  CountBlock* count_;
};
