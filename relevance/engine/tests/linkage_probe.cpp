// Registrations that no test references: a type, and in another file its property.
#include "relevance/engine/registration.h"

namespace {

struct ProbeType {
  TypeBlock block;
  ProbeType() { RegisterType(&block, sizeof block, "linkage probe", 8, nullptr, nullptr, nullptr); }
  ~ProbeType() { UnregisterType(&block); }
};

const ProbeType probeType;

}  // namespace
