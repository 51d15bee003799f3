// What the substring, position and search files share: making a substring from character
// indices, the byte search they all use, and the construction of step states in place.
#pragma once

#include <cstddef>
#include <new>

#include "relevance/types/inspector_string.h"

// The characters [start, end) of `text`'s whole shared text.
substring MakeSubstring(const inspector_string& text, std::uint32_t start, std::uint32_t end);
// The offset of the first occurrence of `needle` in text[from, end); `end` when there is
// none, when the needle is empty or when the range is empty.
std::size_t FindBytes(UText text, std::size_t from, UText needle);
// Characters that start in text[from, to).
std::uint32_t CharactersBetween(UText text, std::size_t from, std::size_t to);

template <typename State>
void ConstructState(void* state) {
  new (state) State();
}
template <typename State>
void DestroyState(void* state) {
  static_cast<State*>(state)->~State();
}
