// The "hardware" object of the world and what it tells of the logical domain: whether this is
// a virtual domain, the chassis serial number and the domain's UUID. The machine is asked at
// every evaluation, so none of the answers is cached.
#include "inspectors/general/logical_domain.h"
#include "relevance/types/evaluator_adapters.h"

namespace {

using namespace EvaluatorAdapters;

// The object holds one byte that stands for it.
int Object(void* result, void*, void*, void*, void*) {
  *static_cast<unsigned char*>(result) = 0;
  return 1;
}

bool IsVirtual() { return LogicalDomain::IsVirtual(); }
inspector_string Serial() { return ChassisSerialNumber(); }
uuid DomainUUID() { return LogicalDomainUUID(); }
bool Proxied() { return false; }

struct HardwareFile {
  StaticRegistrations<1, 5> r;
  HardwareFile() {
    const char* t = "hardware";
    r.Type(t, 1, nullptr, nullptr);
    r.Property("hardware", "hardwares", "", "", t, Object);
    r.Property("virtual", "virtuals", "", t, "boolean", World<&IsVirtual>, nullptr, nullptr);
    r.Property("serial", "serials", "", t, "string", World<&Serial>, nullptr, nullptr);
    r.Property("proxied", "proxieds", "", t, "boolean", World<&Proxied>);
    r.Property("uuid", "uuids", "", t, "uuid", World<&DomainUUID>, nullptr, nullptr);
  }
};

const HardwareFile hardwareFile;

}  // namespace
