// The network facet of the evaluation context: a plain record whose host fills the operation
// that gives the computer's DNS name. An operation left empty is not offered.
#pragma once

#include <cstddef>

#include "platform/exceptions/debuggable_exception.h"

class InspectorNetworkContext {
 public:
  // Storage for the answer, released with the evaluation.
  using Allocator = void* (*)(std::size_t size);
  // True with the NUL-terminated name in `name`, allocated through `allocate`; false when there
  // is none.
  using GetDnsNameOperation = bool (*)(char** name, Allocator allocate);

  virtual ~InspectorNetworkContext() = default;

  GetDnsNameOperation GetDnsName = nullptr;
};

// The network facet without its DNS-name operation.
struct InspectorNetworkContextError : DebuggableException {};
