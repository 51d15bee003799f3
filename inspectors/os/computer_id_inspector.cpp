// The world property "computer id": the identity the server assigned to this computer, from
// the agent's client record. The global dependency "ComputerID" carries the identity, so a
// new registration makes every cached result that used it stale.
#include "inspectors/os/client_identity_context.h"
#include "relevance/types/int64_value_type.h"

namespace {

void ComputerIdState(CacheKey& key) { Int64Value::AddToKey(key, CurrentClientRecord().computerId); }

int ComputerId(void* result, void*, void*, void*, void*) {
  return Int64Value::Put(result, CurrentClientRecord().computerId);
}

void ComputerIdKey(CacheKey& key);

struct ComputerIdFile {
  StaticRegistrations<0, 1> r;
  alignas(std::max_align_t) unsigned char dependencyBlock[GlobalDependencyBlockSize];
  GlobalDependency* dependency = nullptr;

  ComputerIdFile() {
    dependency = RegisterGlobalDependency(dependencyBlock, sizeof dependencyBlock, "ComputerID", ComputerIdState);
    r.Property("computer id", "computer ids", "", "", "integer", ComputerId, nullptr, ComputerIdKey);
  }
  ~ComputerIdFile() { UnregisterGlobalDependency(dependency); }
};

const ComputerIdFile computerIdFile;

void ComputerIdKey(CacheKey& key) { key.AddGlobalDependency(*computerIdFile.dependency); }

}  // namespace
