// A storage facet naming the running test program as the client's file, so that "client"
// has a value in hosts that test the families hanging off it.
#pragma once

#include "inspectors/general/inspector_storage_context.h"

class ClientFileFacet : public InspectorStorageContext {
 public:
  ClientFileFacet() {
    clientExecutable = [] { return FileLocation(UText("/proc/self/exe")); };
  }
};
