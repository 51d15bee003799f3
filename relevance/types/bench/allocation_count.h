// The heap allocations the evaluation benchmark program has made so far: its replacement of
// operator new counts them, so that every benchmark in it can check it allocates none.
#pragma once

#include <cstddef>

std::size_t AllocationsSoFar();
