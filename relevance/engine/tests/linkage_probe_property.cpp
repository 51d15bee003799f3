// The property of the probe type, registered from a file of its own.
#include "relevance/engine/registration.h"

namespace {

struct ProbeProperty {
  OperationBlock block;
  ProbeProperty() {
    RegisterProperty(&block, sizeof block, "probe size", "probe sizes", "linkage probe", "linkage probe", "linkage probe", nullptr,
                     nullptr, nullptr);
  }
  ~ProbeProperty() { UnregisterProperty(&block); }
};

const ProbeProperty probeProperty;

}  // namespace
