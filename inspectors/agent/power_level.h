// The words for a power status: the battery state, then the power source.
#pragma once

#include <cstdint>
#include <string>

std::string PowerLevelText(std::uint32_t flags);
