// Tuple types and values: right-nested pairs {first component, rest} ended by the world, with
// names of the form "( a, b, c )". The registry makes each tuple type on demand, with its
// "=", "<" and "<=" operators comparing component by component.
#pragma once

#include <cstdint>

#include "platform/exceptions/debuggable_exception.h"
#include "platform/text_range.h"

struct TypeInfo;

// A tuple value; never owns its components.
struct TupleValue {
  void* first;
  void* rest;
};

// Component n (0 is the first) of a tuple value.
void* ListNth(std::uint32_t n, const void* tuple);

struct BadStructuredTypeName : DebuggableException {};
struct BadTypeList : DebuggableException {};
struct TupleIndexNotAnIntegerLiteral : DebuggableException {};
struct TupleIndexOutOfRange : DebuggableException {
  explicit TupleIndexOutOfRange(std::int64_t i) : index(i) {}
  std::int64_t index;
};

// The parts of a structured type name "prefix( list )"; BadStructuredTypeName otherwise.
struct StructuredTypeName {
  UText prefix;
  UText list;
};
StructuredTypeName SplitStructuredTypeName(UText name);
