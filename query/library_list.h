// The process-wide list of the libraries and host program that the module inspectors report:
// records of a kind and a name, added at start-up and kept, at stable addresses, for the
// process's life.
#pragma once

#include <cstdint>

#include "inspectors/agent/library_context.h"
#include "platform/text_range.h"

namespace LibraryList {

const LibraryRecord& Add(std::uint32_t kind, UText name);
// The first record whose name has exactly these bytes, or null.
const LibraryRecord* FindByName(UText name);
// The record at `index`, or null from the count on.
const LibraryRecord* At(std::size_t index);
std::size_t Count();

}  // namespace LibraryList
