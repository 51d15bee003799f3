// The failure of "integers in" given a step of 0.
#pragma once

#include "platform/exceptions/exception_pl.h"

struct InvalidArithmeticProgressionStep : ExceptionPL {
  InvalidArithmeticProgressionStep() : ExceptionPL(UText("\"integers in\" step argument must not be 0")) {}
};
