// "client" belongs to the client family, which is not in this tree yet; test binaries whose
// expressions start from it register this stand-in once (an inline object, one per binary).
#pragma once

#include "relevance/types/static_registrations.h"

namespace ClientStandIn {

inline int Client(void* result, void*, void*, void*, void*) {
  *static_cast<unsigned char*>(result) = 0;
  return 1;
}

struct Registrations {
  StaticRegistrations<1, 1> r;
  Registrations() {
    r.Type("client", 1, nullptr, nullptr);
    r.Property("client", "clients", "", "", "client", Client);
  }
};

inline const Registrations registrations;

}  // namespace ClientStandIn
