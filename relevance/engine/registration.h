// The registration interface through which every type and inspector file makes its types,
// properties, operators, casts and caches known, from its static initialiser, into blocks of
// its own static storage; the registry resolves the names only when it is built.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "platform/exceptions/debuggable_exception.h"
#include "platform/memory/reference_list.h"
#include "relevance/engine/cache_key.h"

struct TypeInfo;

// Callback shapes; user data is the pointer given at registration.
using ValueDestructor = void (*)(void* value);
// The callback that does nothing: the destructor of a type registered without one, and the
// state constructor and destructor of a property without state.
void DoNothingWith(void* value);
// True for the destructor of a type whose values need no destruction; inline, since binding
// asks it at nearly every node.
inline bool DestroysNothing(ValueDestructor destroy) { return !destroy || destroy == DoNothingWith; }
using FoldCallback = void (*)(CacheKey& key, const void* value);
using KeyCallback = void (*)(CacheKey& key);
// Non-zero when a value was constructed in `result`; raising NoSuchObject also means none.
using PropertyCallback = int (*)(void* result, void* index, void* directObject, void* state, void* userData);
using StateCallback = void (*)(void* state);
using BinaryOperatorCallback = void (*)(void* result, void* left, void* right, void* userData);
using UnaryOperatorCallback = void (*)(void* result, void* operand, void* userData);
using CastCallback = UnaryOperatorCallback;
using CacheExpiryCallback = void (*)(const std::int64_t* time, void* userData);

struct TypeRegistrationBlockTooSmall : DebuggableException {};
struct PropertyRegistrationBlockTooSmall : DebuggableException {};
struct BinaryOperatorRegistrationBlockTooSmall : DebuggableException {};
struct UnaryOperatorRegistrationBlockTooSmall : DebuggableException {};
struct CastRegistrationBlockTooSmall : DebuggableException {};
struct CacheRegistrationBlockTooSmall : DebuggableException {};

// What a property's evaluation needs; the build fills in the three types of the record in
// the registration's own block, which evaluation then uses.
struct PropertyRecord {
  const TypeInfo* resultType = nullptr;
  KeyCallback key = nullptr;
  const TypeInfo* directObjectType = nullptr;
  const TypeInfo* indexType = nullptr;
  std::uint32_t stateSize = 1;
  bool multivalued = false;
  StateCallback stateConstructor = nullptr;
  StateCallback stateDestructor = nullptr;
  PropertyCallback begin = nullptr;
  PropertyCallback beginNext = nullptr;
  PropertyCallback first = nullptr;  // evaluate (singular), first (plural), accumulate (aggregate)
  PropertyCallback next = nullptr;
  PropertyCallback finish = nullptr;
  PropertyCallback finishNext = nullptr;
  void* userData = nullptr;
  // Optional, for a plural property without begin and finish steps: adds to the std::int64_t
  // at `result` the number of values first and next would give for the operands, without
  // making them and raising what they would raise; "number of" takes it instead of the values.
  PropertyCallback count = nullptr;
};

// A binary operator (left and right types) or the unary minus (left is the operand type).
struct OperatorRecord {
  const TypeInfo* resultType = nullptr;
  KeyCallback key = nullptr;
  BinaryOperatorCallback binary = nullptr;
  UnaryOperatorCallback unary = nullptr;
  void* userData = nullptr;
  const TypeInfo* leftType = nullptr;
  const TypeInfo* rightType = nullptr;
  int number = 0;
};

struct CastRecord {
  const TypeInfo* resultType = nullptr;
  KeyCallback key = nullptr;
  CastCallback evaluate = nullptr;
  void* userData = nullptr;
  const TypeInfo* operandType = nullptr;
};

// The link every registration block ends with; the registration is found from it by its
// offset (RegistrationOf), so a block spends nothing on a pointer back.
struct RegistrationLink : ReferenceListLink {};

struct TypeRegistration {
  const char* name;
  std::uint32_t valueSize;
  ValueDestructor destroy;
  FoldCallback fold;
  const char* parentName;
  RegistrationLink link;
};

struct PropertyRegistration {
  PropertyRecord record;
  const char* singularName;
  const char* pluralName;
  const char* indexTypeName;
  const char* directObjectTypeName;
  const char* resultTypeName;
  RegistrationLink link;
};

struct BinaryOperatorRegistration {
  OperatorRecord record;
  int number;
  const char* leftTypeName;
  const char* rightTypeName;
  const char* resultTypeName;
  RegistrationLink link;
};

struct UnaryOperatorRegistration {
  OperatorRecord record;
  int number;
  const char* operandTypeName;
  const char* resultTypeName;
  RegistrationLink link;
};

struct CastRegistration {
  CastRecord record;
  const char* castName;
  const char* operandTypeName;
  const char* resultTypeName;
  RegistrationLink link;
};

struct CacheRegistration {
  CacheExpiryCallback expiry;
  void* userData;
  RegistrationLink link;
};

// The registration whose link is `link`, in a list of `Registration`s.
template <typename Registration>
Registration* RegistrationOf(ReferenceListLink* link) {
  return reinterpret_cast<Registration*>(reinterpret_cast<char*>(static_cast<RegistrationLink*>(link)) -
                                         offsetof(Registration, link));
}

// The smallest blocks the interface accepts, whatever the host.
inline constexpr std::size_t TypeRegistrationMinimum = 36;
inline constexpr std::size_t PropertyRegistrationMinimum = 96;
inline constexpr std::size_t BinaryOperatorRegistrationMinimum = 60;
inline constexpr std::size_t UnaryOperatorRegistrationMinimum = 56;
inline constexpr std::size_t CastRegistrationMinimum = 56;
inline constexpr std::size_t CacheRegistrationMinimum = 24;

// The blocks the registering files reserve. A block must also hold this host's record, so
// the check asks for the larger of the declared minimum and the record's size; on 64-bit
// hosts an operation record needs more than the 128 bytes of the 32-bit layout. A type block
// is no larger than its record: every file's blocks are written at start-up, and each page
// they spread over costs the start a page fault.
inline constexpr std::size_t TypeBlockSize = std::max(TypeRegistrationMinimum, sizeof(TypeRegistration));
inline constexpr std::size_t OperationBlockSize =
    std::max({std::size_t{128}, sizeof(PropertyRegistration), sizeof(BinaryOperatorRegistration),
              sizeof(UnaryOperatorRegistration), sizeof(CastRegistration)});
inline constexpr std::size_t CacheBlockSize = 64;
static_assert(sizeof(TypeRegistration) <= TypeBlockSize);
static_assert(sizeof(CacheRegistration) <= CacheBlockSize);

// The records hold pointers and numbers only: blocks need no more than pointer alignment,
// which packs them tighter than a general allocation's.
template <std::size_t Size>
struct alignas(alignof(void*)) RegistrationBlock {
  unsigned char bytes[Size];
};
using TypeBlock = RegistrationBlock<TypeBlockSize>;
using OperationBlock = RegistrationBlock<OperationBlockSize>;
using CacheBlock = RegistrationBlock<CacheBlockSize>;

// The numbers by which binary operators are registered.
namespace BinaryOperator {
inline constexpr int Plus = 0;
inline constexpr int Minus = 1;
inline constexpr int Times = 2;
inline constexpr int Divide = 3;
inline constexpr int Mod = 4;
inline constexpr int Concatenate = 5;
inline constexpr int Equal = 6;
inline constexpr int LessThan = 7;
inline constexpr int LessThanOrEqual = 8;
inline constexpr int StartsWith = 9;
inline constexpr int EndsWith = 10;
inline constexpr int Contains = 11;
}  // namespace BinaryOperator

// Each raises its kind's error, before touching anything, for a null or too small block.
TypeRegistration* RegisterType(void* block, std::size_t blockSize, const char* name, std::uint32_t valueSize,
                               ValueDestructor destroy, const char* parentName, FoldCallback fold);
PropertyRegistration* RegisterProperty(void* block, std::size_t blockSize, const char* singularName,
                                       const char* pluralName, const char* indexTypeName,
                                       const char* directObjectTypeName, const char* resultTypeName,
                                       PropertyCallback evaluate, void* userData, KeyCallback key);
PropertyRegistration* RegisterPluralProperty(void* block, std::size_t blockSize, const char* singularName,
                                             const char* pluralName, const char* indexTypeName,
                                             const char* directObjectTypeName, const char* resultTypeName,
                                             std::uint32_t stateSize, StateCallback stateConstructor,
                                             StateCallback stateDestructor, PropertyCallback first,
                                             PropertyCallback next, void* userData, KeyCallback key);
PropertyRegistration* RegisterAggregateProperty(void* block, std::size_t blockSize, const char* singularName,
                                                const char* pluralName, const char* indexTypeName,
                                                const char* directObjectTypeName, const char* resultTypeName,
                                                std::uint32_t stateSize, StateCallback stateConstructor,
                                                StateCallback stateDestructor, PropertyCallback begin,
                                                PropertyCallback beginNext, PropertyCallback first,
                                                PropertyCallback next, PropertyCallback finish,
                                                PropertyCallback finishNext, void* userData, KeyCallback key);
BinaryOperatorRegistration* RegisterBinaryOperator(void* block, std::size_t blockSize, int number,
                                                   const char* leftTypeName, const char* rightTypeName,
                                                   const char* resultTypeName, BinaryOperatorCallback evaluate,
                                                   void* userData, KeyCallback key);
UnaryOperatorRegistration* RegisterUnaryOperator(void* block, std::size_t blockSize, int number,
                                                 const char* operandTypeName, const char* resultTypeName,
                                                 UnaryOperatorCallback evaluate, void* userData, KeyCallback key);
CastRegistration* RegisterCast(void* block, std::size_t blockSize, const char* castName, const char* operandTypeName,
                               const char* resultTypeName, CastCallback evaluate, void* userData, KeyCallback key);
CacheRegistration* RegisterCache(void* block, std::size_t blockSize, CacheExpiryCallback expiry, void* userData);

void UnregisterType(void* block);
void UnregisterProperty(void* block);
void UnregisterBinaryOperator(void* block);
void UnregisterUnaryOperator(void* block);
void UnregisterCast(void* block);
void UnregisterCache(void* block);

// The cache expiry pass: every registered cache drops what is stale at `time`.
void ExpireCachesAt(std::int64_t time);
