/*
 * Carries one decimal number across Receive calls and stores it only in End, so the target keeps
 * its old value until then.
 */
#include "xml/mime/integer_maker.h"

#include "platform/ascii.h"
#include "platform/numbers/checked_arithmetic.h"

void IntegerMaker::Begin() {
  digitSeen_ = false;
  failed_ = false;
  value_ = 0;
}

void IntegerMaker::Receive(UText bytes) {
  const CharacterSet& blanks = BlankSet();
  for (const char* p = bytes.begin; p < bytes.end && !failed_; ++p) {
    const char c = *p;
    if (c >= '0' && c <= '9') {
      digitSeen_ = true;
      const auto digit = static_cast<std::uint32_t>(c - '0');
      // From 429496729 the digit 5 still fits and 6 does not; once failed_ is set, further bytes
      // are ignored until Begin.
      if (!UnsignedMultiply32Fits(value_, 10) || !UnsignedAdd32Fits(value_ * 10, digit)) {
        failed_ = true;
      } else {
        value_ = value_ * 10 + digit;
      }
    } else if (!blanks.Contains(c)) {
      failed_ = true;
    }
  }
}

void IntegerMaker::End() {
  if (target_ && digitSeen_ && !failed_) *target_ = value_;
}
