// The failure of every fixed-capacity text or record that would grow past its capacity.
#pragma once

#include "platform/exceptions/debuggable_exception.h"

struct ConstDataCapacityExceeded : DebuggableException {};
