// The failures of binding and evaluating relevance expressions. Each carries only what the
// host's message formatter needs; most carry nothing and report their class name. The
// binding failures can cross threads through the exception transport.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/exceptions/debuggable_exception.h"

struct TypeInfo;

// No property, operator or cast fits; carries its name, cut at 256 bytes.
class OperationNotDefined : public DebuggableException {
 public:
  static constexpr std::size_t Capacity = 256;
  explicit OperationNotDefined(UText name);
  UText Name() const { return UText(text_.data(), length_); }

 private:
  std::array<char, Capacity> text_{};
  std::size_t length_ = 0;
};

struct BooleanExpressionRequired : DebuggableException {};
struct SingularExpressionRequired : DebuggableException {};
struct ItUsedWithoutWhose : DebuggableException {};

// Operands that must share a type have none in common.
struct IncompatibleTypes : DebuggableException {
  IncompatibleTypes(const TypeInfo* l, const TypeInfo* r) : left(l), right(r) {}
  const TypeInfo* left;
  const TypeInfo* right;
};

// An error raised with a text written in the expression; at most 1024 bytes of it are kept,
// always followed by two zero bytes.
class UserDefinedInspectionError : public DebuggableException {
 public:
  static constexpr std::size_t Capacity = 1024;
  explicit UserDefinedInspectionError(UText message);
  UText Message() const { return UText(bytes_.data(), length_); }

 private:
  std::uint32_t length_ = 0;
  std::array<char, Capacity + 2> bytes_{};
};

// A result conversion gave a value of another type than the one required. The names are
// copies, so the error stays readable in whichever thread it is rethrown.
class ConversionHasWrongType : public DebuggableException {
 public:
  ConversionHasWrongType(const TypeInfo* required, UText castName);
  const TypeInfo* Required() const { return required_; }
  UText RequiredTypeName() const { return UText(requiredName_); }
  UText CastName() const { return UText(castName_); }

 private:
  const TypeInfo* required_;
  std::string requiredName_;
  std::string castName_;
};

// The evaluation status codes 1, 2 and 3 where they leave the expression tree.
struct ArgumentDoesNotExist : DebuggableException {};
struct ArgumentNotUnique : DebuggableException {};
struct ValueNotConverted : DebuggableException {};
// The value exists but the host cannot compute it now or in this context.
struct CannotEvaluateNow : DebuggableException {};
// One expression draws on more than one of the host's data sources at once.
struct TooManyDatasources : DebuggableException {};

struct EvaluationPathsDontMatch : DebuggableException {};
struct NoInspectorAllocator : DebuggableException {};
struct GlobalDependencyRegistrationBlockTooSmall : DebuggableException {};
struct MismatchedParentheses : DebuggableException {};

// A property or cast switched off by the inspector blacklist; carries its description.
class InspectorBlacklisted : public DebuggableException {
 public:
  explicit InspectorBlacklisted(std::string description) : description_(std::move(description)) {}
  UText Description() const { return UText(description_); }

 private:
  std::string description_;
};
