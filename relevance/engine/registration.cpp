// Filling registration blocks in place and linking them into the current engine context's
// lists. Nothing here allocates; every change marks the registry for a rebuild.
#include "relevance/engine/registration.h"

#include <new>

#include "relevance/engine/engine_context.h"

namespace {

void DoNothing(void*) {}

template <typename Error, typename Registration>
void CheckBlock(void* block, std::size_t blockSize, std::size_t minimum) {
  if (!block || blockSize < minimum || blockSize < sizeof(Registration)) throw Error();
}

// Links a registration built in its block, each field written once, into `list` of the
// current context's registry. Thousands of these run before main.
template <typename Registration>
Registration* Link(ReferenceList& (TypeRegistry::*list)(), Registration* registration) {
  TypeRegistry& lists = EngineContext::Current().Lists();
  (lists.*list)().Attach(&registration->link);
  lists.MarkNotBuilt();
  return registration;
}

template <typename Registration>
void Unlink(void* block) {
  auto* registration = static_cast<Registration*>(block);
  EngineContext::Current().Lists().MarkNotBuilt();
  if (ReferenceList* list = registration->link.Owner()) list->Detach(&registration->link);
}


// Every property kind, each field of its block written once.
inline PropertyRegistration* PlaceProperty(void* block, std::size_t blockSize, const char* singularName,
                                           const char* pluralName, const char* indexTypeName,
                                           const char* directObjectTypeName, const char* resultTypeName,
                                           bool multivalued, std::uint32_t stateSize, StateCallback stateConstructor,
                                           StateCallback stateDestructor, PropertyCallback begin,
                                           PropertyCallback beginNext, PropertyCallback first, PropertyCallback next,
                                           PropertyCallback finish, PropertyCallback finishNext, void* userData,
                                           KeyCallback key) {
  CheckBlock<PropertyRegistrationBlockTooSmall, PropertyRegistration>(block, blockSize, PropertyRegistrationMinimum);
  auto* r = new (block) PropertyRegistration{
      .record = {.key = key,
                 .stateSize = stateSize,
                 .multivalued = multivalued,
                 .stateConstructor = stateConstructor ? stateConstructor : DoNothing,
                 .stateDestructor = stateDestructor ? stateDestructor : DoNothing,
                 .begin = begin,
                 .beginNext = beginNext,
                 .first = first,
                 .next = next,
                 .finish = finish,
                 .finishNext = finishNext,
                 .userData = userData},
      .singularName = singularName,
      .pluralName = pluralName,
      .indexTypeName = indexTypeName,
      .directObjectTypeName = directObjectTypeName,
      .resultTypeName = resultTypeName,
      .link = {}};
  return Link(&TypeRegistry::Properties, r);
}

}  // namespace

bool DestroysNothing(ValueDestructor destroy) { return !destroy || destroy == DoNothing; }

TypeRegistration* RegisterType(void* block, std::size_t blockSize, const char* name, std::uint32_t valueSize,
                               ValueDestructor destroy, const char* parentName, FoldCallback fold) {
  CheckBlock<TypeRegistrationBlockTooSmall, TypeRegistration>(block, blockSize, TypeRegistrationMinimum);
  auto* r = new (block) TypeRegistration{.name = name,
                                         .valueSize = valueSize,
                                         .destroy = destroy ? destroy : DoNothing,
                                         .fold = fold,
                                         .parentName = parentName,
                                         .link = {}};
  return Link(&TypeRegistry::Types, r);
}

PropertyRegistration* RegisterProperty(void* block, std::size_t blockSize, const char* singularName,
                                       const char* pluralName, const char* indexTypeName,
                                       const char* directObjectTypeName, const char* resultTypeName,
                                       PropertyCallback evaluate, void* userData, KeyCallback key) {
  return PlaceProperty(block, blockSize, singularName, pluralName, indexTypeName, directObjectTypeName, resultTypeName,
                       false, 1, nullptr, nullptr, nullptr, nullptr, evaluate, nullptr, nullptr, nullptr, userData,
                       key);
}

PropertyRegistration* RegisterPluralProperty(void* block, std::size_t blockSize, const char* singularName,
                                             const char* pluralName, const char* indexTypeName,
                                             const char* directObjectTypeName, const char* resultTypeName,
                                             std::uint32_t stateSize, StateCallback stateConstructor,
                                             StateCallback stateDestructor, PropertyCallback first,
                                             PropertyCallback next, void* userData, KeyCallback key) {
  // A plural property is an aggregate without begin and finish steps.
  return RegisterAggregateProperty(block, blockSize, singularName, pluralName, indexTypeName, directObjectTypeName,
                                   resultTypeName, stateSize, stateConstructor, stateDestructor, nullptr, nullptr,
                                   first, next, nullptr, nullptr, userData, key);
}

PropertyRegistration* RegisterAggregateProperty(void* block, std::size_t blockSize, const char* singularName,
                                                const char* pluralName, const char* indexTypeName,
                                                const char* directObjectTypeName, const char* resultTypeName,
                                                std::uint32_t stateSize, StateCallback stateConstructor,
                                                StateCallback stateDestructor, PropertyCallback begin,
                                                PropertyCallback beginNext, PropertyCallback first,
                                                PropertyCallback next, PropertyCallback finish,
                                                PropertyCallback finishNext, void* userData, KeyCallback key) {
  return PlaceProperty(block, blockSize, singularName, pluralName, indexTypeName, directObjectTypeName, resultTypeName,
                       true, stateSize, stateConstructor, stateDestructor, begin, beginNext, first, next, finish,
                       finishNext, userData, key);
}

BinaryOperatorRegistration* RegisterBinaryOperator(void* block, std::size_t blockSize, int number,
                                                   const char* leftTypeName, const char* rightTypeName,
                                                   const char* resultTypeName, BinaryOperatorCallback evaluate,
                                                   void* userData, KeyCallback key) {
  CheckBlock<BinaryOperatorRegistrationBlockTooSmall, BinaryOperatorRegistration>(block, blockSize,
                                                                                  BinaryOperatorRegistrationMinimum);
  auto* r = new (block) BinaryOperatorRegistration{
      .record = {.key = key, .binary = evaluate, .userData = userData, .number = number},
      .number = number,
      .leftTypeName = leftTypeName,
      .rightTypeName = rightTypeName,
      .resultTypeName = resultTypeName,
      .link = {}};
  return Link(&TypeRegistry::BinaryOperators, r);
}

UnaryOperatorRegistration* RegisterUnaryOperator(void* block, std::size_t blockSize, int number,
                                                 const char* operandTypeName, const char* resultTypeName,
                                                 UnaryOperatorCallback evaluate, void* userData, KeyCallback key) {
  CheckBlock<UnaryOperatorRegistrationBlockTooSmall, UnaryOperatorRegistration>(block, blockSize,
                                                                                UnaryOperatorRegistrationMinimum);
  auto* r = new (block) UnaryOperatorRegistration{
      .record = {.key = key, .unary = evaluate, .userData = userData, .number = number},
      .number = number,
      .operandTypeName = operandTypeName,
      .resultTypeName = resultTypeName,
      .link = {}};
  return Link(&TypeRegistry::UnaryOperators, r);
}

CastRegistration* RegisterCast(void* block, std::size_t blockSize, const char* castName, const char* operandTypeName,
                               const char* resultTypeName, CastCallback evaluate, void* userData, KeyCallback key) {
  CheckBlock<CastRegistrationBlockTooSmall, CastRegistration>(block, blockSize, CastRegistrationMinimum);
  auto* r = new (block) CastRegistration{.record = {.key = key, .evaluate = evaluate, .userData = userData},
                                         .castName = castName,
                                         .operandTypeName = operandTypeName,
                                         .resultTypeName = resultTypeName,
                                         .link = {}};
  return Link(&TypeRegistry::Casts, r);
}

void UnregisterType(void* block) { Unlink<TypeRegistration>(block); }
void UnregisterProperty(void* block) { Unlink<PropertyRegistration>(block); }
void UnregisterBinaryOperator(void* block) { Unlink<BinaryOperatorRegistration>(block); }
void UnregisterUnaryOperator(void* block) { Unlink<UnaryOperatorRegistration>(block); }
void UnregisterCast(void* block) { Unlink<CastRegistration>(block); }
