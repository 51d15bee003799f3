// A private engine context with helpers that register types and operations into blocks the
// fixture owns, and unregister them again when it ends.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "relevance/engine/engine_context.h"

// The Register calls take no context argument, so a world is created first and its registrations
// are made while its scope is open. Worlds that overlap must end in reverse order of creation, as
// locals do.
class TestWorld {
 public:
  TestWorld() : scope_(&context_) {}
  // Runs before any member is destroyed, so the context, its scope and the blocks are still there
  // while the registrations are undone, last one first.
  ~TestWorld() {
    for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) (*it)();
  }

  EngineContext& Context() { return context_; }
  TypeRegistry& Registry() { return context_.Registry(); }

  void Type(const char* name, std::uint32_t size = 8, const char* parent = nullptr) {
    // A deque leaves its elements in place when it grows at the end, so this reference stays valid
    // for the registration and for the undo step that captures it.
    TypeBlock& block = typeBlocks_.emplace_back();
    RegisterType(&block, sizeof block, name, size, nullptr, parent, nullptr);
    undo_.push_back([&block] { UnregisterType(&block); });
  }
  // The core types every build expects.
  void CoreTypes() {
    // The empty name is the world type, which an empty direct object or index stands for in the
    // helpers below.
    for (const char* name : {"", "undefined", "boolean", "integer", "string"}) Type(name);
  }
  // The returned registration belongs to a block of this fixture and must not be used after the
  // fixture ends.
  PropertyRegistration* Property(const char* singular, const char* plural, const char* index,
                                 const char* directObject, const char* result, void* tag = nullptr) {
    OperationBlock& block = operationBlocks_.emplace_back();
    auto* r = RegisterProperty(&block, sizeof block, singular, plural, index, directObject, result, nullptr, tag, nullptr);
    undo_.push_back([&block] { UnregisterProperty(&block); });
    return r;
  }
  void Binary(int number, const char* left, const char* right, const char* result, void* tag) {
    OperationBlock& block = operationBlocks_.emplace_back();
    RegisterBinaryOperator(&block, sizeof block, number, left, right, result, nullptr, tag, nullptr);
    undo_.push_back([&block] { UnregisterBinaryOperator(&block); });
  }
  void Unary(const char* operand, const char* result, void* tag) {
    OperationBlock& block = operationBlocks_.emplace_back();
    // The operator number is fixed at 0, which look-ups report as "minus".
    RegisterUnaryOperator(&block, sizeof block, 0, operand, result, nullptr, tag, nullptr);
    undo_.push_back([&block] { UnregisterUnaryOperator(&block); });
  }
  void Cast(const char* name, const char* operand, const char* result, void* tag) {
    OperationBlock& block = operationBlocks_.emplace_back();
    RegisterCast(&block, sizeof block, name, operand, result, nullptr, tag, nullptr);
    undo_.push_back([&block] { UnregisterCast(&block); });
  }
  // Asks the context for the registry on each call, so types registered since the last call are
  // found; an unknown name gives null.
  const TypeInfo* T(const char* name) { return Registry().FindType(UText(name)); }

 private:
  EngineContext context_;
  EngineContextScope scope_;
  std::deque<TypeBlock> typeBlocks_;
  std::deque<OperationBlock> operationBlocks_;
  std::vector<std::function<void()>> undo_;
};
