// The bound on element nesting that every tree builder enforces. Trees are copied and
// destroyed recursively, so a document from an untrusted peer must not nest without limit.
#pragma once

#include <cstddef>

#include "platform/exceptions/debuggable_exception.h"

inline constexpr std::size_t kMaxXMLNestingDepth = 256;

// A start tag would open one element more than kMaxXMLNestingDepth.
struct XMLNestingTooDeep : DebuggableException {};
