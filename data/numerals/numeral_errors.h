// Failures of numeral parsing, and the fixed-capacity failure of the texts they fill. The
// numeral failures carry nothing; their text is their class name.
#pragma once

#include "platform/exceptions/numeral_failures.h"
#include "text/strings/const_data_capacity_exceeded.h"
