// A type file's registrations: blocks of the file's own static storage, filled in the order
// the file registers. A file holds one as a member of a static object whose constructor
// registers, so that the engine's default context is made first. That context is never
// destroyed, so the registrations stay linked until the process ends: undoing them at exit
// would cost every run of every program and change nothing anyone can see. A scope that must
// withdraw what it registered holds ScopedRegistrations instead.
#pragma once

#include <cstddef>
#include <cstdlib>

#include "relevance/engine/registration.h"

// The key callback of operations whose results depend only on their values.
void AddNothingToKey(CacheKey& key);

template <std::size_t TypeCount, std::size_t OperationCount>
class StaticRegistrations {
 public:
  StaticRegistrations() = default;
  StaticRegistrations(const StaticRegistrations&) = delete;
  StaticRegistrations& operator=(const StaticRegistrations&) = delete;
  void Type(const char* name, std::uint32_t size, const char* parent, FoldCallback fold,
            ValueDestructor destroy = nullptr) {
    if (typeCount_ == TypeCount) std::abort();
    void* block = &types_[typeCount_++];
    RegisterType(block, sizeof(TypeBlock), name, size, destroy, parent, fold);
    Add(Kind::Type);
  }
  void Property(const char* singular, const char* plural, const char* index, const char* directObject,
                const char* result, PropertyCallback evaluate, void* userData = nullptr,
                KeyCallback key = AddNothingToKey) {
    void* block = NextOperation();
    RegisterProperty(block, sizeof(OperationBlock), singular, plural, index, directObject, result, evaluate,
                     userData, key);
    Add(Kind::Property);
  }
  void PluralProperty(const char* singular, const char* plural, const char* index, const char* directObject,
                      const char* result, std::uint32_t stateSize, PropertyCallback first, PropertyCallback next,
                      StateCallback construct = nullptr, StateCallback destroy = nullptr,
                      KeyCallback key = AddNothingToKey, PropertyCallback count = nullptr) {
    void* block = NextOperation();
    RegisterPluralProperty(block, sizeof(OperationBlock), singular, plural, index, directObject, result, stateSize,
                           construct, destroy, first, next, nullptr, key)
        ->record.count = count;
    Add(Kind::Property);
  }
  void Aggregate(const char* singular, const char* plural, const char* directObject, const char* result,
                 std::uint32_t stateSize, StateCallback construct, StateCallback destroy, PropertyCallback begin,
                 PropertyCallback add, PropertyCallback finish, PropertyCallback finishNext, const char* index = "") {
    void* block = NextOperation();
    RegisterAggregateProperty(block, sizeof(OperationBlock), singular, plural, index, directObject, result, stateSize,
                              construct, destroy, begin, Nothing, add, Nothing, finish, finishNext, nullptr,
                              AddNothingToKey);
    Add(Kind::Property);
  }
  void Binary(int number, const char* left, const char* right, const char* result, BinaryOperatorCallback evaluate) {
    void* block = NextOperation();
    RegisterBinaryOperator(block, sizeof(OperationBlock), number, left, right, result, evaluate, nullptr,
                           AddNothingToKey);
    Add(Kind::Binary);
  }
  void Unary(const char* operand, const char* result, UnaryOperatorCallback evaluate) {
    void* block = NextOperation();
    RegisterUnaryOperator(block, sizeof(OperationBlock), 0, operand, result, evaluate, nullptr, AddNothingToKey);
    Add(Kind::Unary);
  }
  // A null key makes the results uncacheable.
  void Cast(const char* name, const char* operand, const char* result, CastCallback evaluate,
            KeyCallback key = AddNothingToKey) {
    void* block = NextOperation();
    RegisterCast(block, sizeof(OperationBlock), name, operand, result, evaluate, nullptr, key);
    Add(Kind::Cast);
  }

 protected:
  // Unregisters everything, the last registration taken first.
  void WithdrawAll() {
    while (count_) {
      switch (kinds_[--count_]) {
        case Kind::Type: UnregisterType(&types_[--typeCount_]); break;
        case Kind::Property: UnregisterProperty(&operations_[--operationCount_]); break;
        case Kind::Binary: UnregisterBinaryOperator(&operations_[--operationCount_]); break;
        case Kind::Unary: UnregisterUnaryOperator(&operations_[--operationCount_]); break;
        case Kind::Cast: UnregisterCast(&operations_[--operationCount_]); break;
      }
    }
  }

 private:
  // What each registration was, one byte each, for WithdrawAll: the blocks are written at
  // start-up, and so is this.
  enum class Kind : unsigned char { Type, Property, Binary, Unary, Cast };
  static int Nothing(void*, void*, void*, void*, void*) { return 0; }
  void* NextOperation() {
    if (operationCount_ == OperationCount) std::abort();  // the file reserved too few blocks
    return &operations_[operationCount_++];
  }
  void Add(Kind kind) { kinds_[count_++] = kind; }

  TypeBlock types_[TypeCount ? TypeCount : 1];
  OperationBlock operations_[OperationCount ? OperationCount : 1];
  Kind kinds_[TypeCount + OperationCount];
  std::size_t typeCount_ = 0;
  std::size_t operationCount_ = 0;
  std::size_t count_ = 0;
};

// Registrations that end with their scope, for a test that withdraws a family.
template <std::size_t TypeCount, std::size_t OperationCount>
class ScopedRegistrations : public StaticRegistrations<TypeCount, OperationCount> {
 public:
  ScopedRegistrations() = default;
  ~ScopedRegistrations() { this->WithdrawAll(); }
};

// Reads the index or direct-object value of a callback.
template <typename T>
const T& ValueOf(const void* value) {
  return *static_cast<const T*>(value);
}
