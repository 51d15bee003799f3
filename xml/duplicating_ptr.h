// DuplicatingPtr: an owning pointer whose copies are deep copies of the object it holds;
// it lets a value type own a separately allocated part (an element's list of children).
#pragma once

#include <memory>
#include <utility>

template <typename T>
class DuplicatingPtr {
 public:
  DuplicatingPtr() = default;
  explicit DuplicatingPtr(std::unique_ptr<T> held) : held_(std::move(held)) {}
  DuplicatingPtr(const DuplicatingPtr& other) : held_(other.held_ ? std::make_unique<T>(*other.held_) : nullptr) {}
  DuplicatingPtr(DuplicatingPtr&&) noexcept = default;
  DuplicatingPtr& operator=(const DuplicatingPtr& other) {
    if (this != &other) held_ = other.held_ ? std::make_unique<T>(*other.held_) : nullptr;
    return *this;
  }
  DuplicatingPtr& operator=(DuplicatingPtr&&) noexcept = default;
  virtual ~DuplicatingPtr() = default;

  // Destroys the held object and leaves the pointer empty.
  void Reset() { held_.reset(); }
  T* Get() const { return held_.get(); }
  T& operator*() const { return *held_; }
  T* operator->() const { return held_.get(); }
  explicit operator bool() const { return held_ != nullptr; }

 private:
  std::unique_ptr<T> held_;
};
