// The type hierarchy, as the lookups and the binder walk it.
#include "relevance/engine/type_info.h"

bool TypeInfo::IsSameOrDerived(const TypeInfo* a, const TypeInfo* b) {
  for (const TypeInfo* t = a; t; t = t->parent) {
    if (t == b) return true;
  }
  return false;
}

const TypeInfo* TypeInfo::CommonType(const TypeInfo* a, const TypeInfo* b) {
  if (a->undefined) return b;
  if (b->undefined) return a;
  for (const TypeInfo* t = a; t; t = t->parent) {
    if (IsSameOrDerived(b, t)) return t;
  }
  return nullptr;
}
