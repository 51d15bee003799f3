// The key callback shared by every core type's operations.
#include "relevance/types/static_registrations.h"

void AddNothingToKey(CacheKey&) {}
