// The property "pad" of versions: the version completed to four components with zeros.
#include <new>

#include "relevance/types/static_registrations.h"
#include "relevance/types/version.h"

namespace {

int Pad(void* result, void*, void* directObject, void*, void*) {
  new (result) Version(ValueOf<Version>(directObject).Pad());
  return 1;
}

struct VersionPadFile {
  StaticRegistrations<0, 1> r;
  VersionPadFile() { r.Property("pad", "pads", "", "version", "version", Pad); }
};

const VersionPadFile versionPadFile;

}  // namespace
