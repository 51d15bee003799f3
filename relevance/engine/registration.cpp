// Filling registration blocks in place and linking them into the current engine context's
// lists. Nothing here allocates; every change marks the registry for a rebuild.
#include "relevance/engine/registration.h"

#include <new>

#include "relevance/engine/engine_context.h"

void DoNothingWith(void*) {}

namespace {

template <typename Error, typename Registration>
Registration* Place(void* block, std::size_t blockSize, std::size_t minimum) {
  if (!block || blockSize < minimum || blockSize < sizeof(Registration)) throw Error();
  return new (block) Registration{};
}

template <typename Registration>
void Link(ReferenceList& list, Registration* registration) {
  list.Attach(&registration->link);
  EngineContext::Current().Lists().MarkNotBuilt();
}

template <typename Registration>
void Unlink(void* block) {
  auto* registration = static_cast<Registration*>(block);
  EngineContext::Current().Lists().MarkNotBuilt();
  if (ReferenceList* list = registration->link.Owner()) list->Detach(&registration->link);
}

PropertyRegistration* PlaceProperty(void* block, std::size_t blockSize, const char* singularName,
                                    const char* pluralName, const char* indexTypeName,
                                    const char* directObjectTypeName, const char* resultTypeName) {
  auto* r = Place<PropertyRegistrationBlockTooSmall, PropertyRegistration>(block, blockSize,
                                                                           PropertyRegistrationMinimum);
  r->singularName = singularName;
  r->pluralName = pluralName;
  r->indexTypeName = indexTypeName;
  r->directObjectTypeName = directObjectTypeName;
  r->resultTypeName = resultTypeName;
  r->record.stateConstructor = DoNothingWith;
  r->record.stateDestructor = DoNothingWith;
  return r;
}

}  // namespace

TypeRegistration* RegisterType(void* block, std::size_t blockSize, const char* name, std::uint32_t valueSize,
                               ValueDestructor destroy, const char* parentName, FoldCallback fold) {
  auto* r = Place<TypeRegistrationBlockTooSmall, TypeRegistration>(block, blockSize, TypeRegistrationMinimum);
  r->name = name;
  r->valueSize = valueSize;
  r->destroy = destroy ? destroy : DoNothingWith;
  r->fold = fold;
  r->parentName = parentName;
  Link(EngineContext::Current().Lists().Types(), r);
  return r;
}

PropertyRegistration* RegisterProperty(void* block, std::size_t blockSize, const char* singularName,
                                       const char* pluralName, const char* indexTypeName,
                                       const char* directObjectTypeName, const char* resultTypeName,
                                       PropertyCallback evaluate, void* userData, KeyCallback key) {
  auto* r = PlaceProperty(block, blockSize, singularName, pluralName, indexTypeName, directObjectTypeName,
                          resultTypeName);
  r->record.stateSize = 1;
  r->record.first = evaluate;
  r->record.userData = userData;
  r->record.key = key;
  r->record.multivalued = false;
  Link(EngineContext::Current().Lists().Properties(), r);
  return r;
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
  auto* r = PlaceProperty(block, blockSize, singularName, pluralName, indexTypeName, directObjectTypeName,
                          resultTypeName);
  r->record.stateSize = stateSize;
  if (stateConstructor) r->record.stateConstructor = stateConstructor;
  if (stateDestructor) r->record.stateDestructor = stateDestructor;
  r->record.begin = begin;
  r->record.beginNext = beginNext;
  r->record.first = first;
  r->record.next = next;
  r->record.finish = finish;
  r->record.finishNext = finishNext;
  r->record.userData = userData;
  r->record.key = key;
  r->record.multivalued = true;
  Link(EngineContext::Current().Lists().Properties(), r);
  return r;
}

BinaryOperatorRegistration* RegisterBinaryOperator(void* block, std::size_t blockSize, int number,
                                                   const char* leftTypeName, const char* rightTypeName,
                                                   const char* resultTypeName, BinaryOperatorCallback evaluate,
                                                   void* userData, KeyCallback key) {
  auto* r = Place<BinaryOperatorRegistrationBlockTooSmall, BinaryOperatorRegistration>(
      block, blockSize, BinaryOperatorRegistrationMinimum);
  r->record.binary = evaluate;
  r->record.userData = userData;
  r->record.key = key;
  r->record.number = number;
  r->number = number;
  r->leftTypeName = leftTypeName;
  r->rightTypeName = rightTypeName;
  r->resultTypeName = resultTypeName;
  Link(EngineContext::Current().Lists().BinaryOperators(), r);
  return r;
}

UnaryOperatorRegistration* RegisterUnaryOperator(void* block, std::size_t blockSize, int number,
                                                 const char* operandTypeName, const char* resultTypeName,
                                                 UnaryOperatorCallback evaluate, void* userData, KeyCallback key) {
  auto* r = Place<UnaryOperatorRegistrationBlockTooSmall, UnaryOperatorRegistration>(
      block, blockSize, UnaryOperatorRegistrationMinimum);
  r->record.unary = evaluate;
  r->record.userData = userData;
  r->record.key = key;
  r->record.number = number;
  r->number = number;
  r->operandTypeName = operandTypeName;
  r->resultTypeName = resultTypeName;
  Link(EngineContext::Current().Lists().UnaryOperators(), r);
  return r;
}

CastRegistration* RegisterCast(void* block, std::size_t blockSize, const char* castName, const char* operandTypeName,
                               const char* resultTypeName, CastCallback evaluate, void* userData, KeyCallback key) {
  auto* r = Place<CastRegistrationBlockTooSmall, CastRegistration>(block, blockSize, CastRegistrationMinimum);
  r->record.evaluate = evaluate;
  r->record.userData = userData;
  r->record.key = key;
  r->castName = castName;
  r->operandTypeName = operandTypeName;
  r->resultTypeName = resultTypeName;
  Link(EngineContext::Current().Lists().Casts(), r);
  return r;
}

void UnregisterType(void* block) { Unlink<TypeRegistration>(block); }
void UnregisterProperty(void* block) { Unlink<PropertyRegistration>(block); }
void UnregisterBinaryOperator(void* block) { Unlink<BinaryOperatorRegistration>(block); }
void UnregisterUnaryOperator(void* block) { Unlink<UnaryOperatorRegistration>(block); }
void UnregisterCast(void* block) { Unlink<CastRegistration>(block); }
