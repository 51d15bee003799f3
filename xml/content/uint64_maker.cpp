// Decimal header values into 64-bit fields.
#include "xml/content/uint64_maker.h"

bool Uint64Maker::Parse(UText text, std::uint64_t& value) {
  Uint64Maker maker;
  maker.SetTarget(&value).Begin();
  maker.Receive(text);
  maker.End();
  return maker.Valid();
}

void Uint64Maker::Begin() {
  value_ = 0;
  digitSeen_ = false;
  failed_ = false;
  if (target_) *target_ = 0;
}

void Uint64Maker::Receive(UText bytes) {
  for (const char* p = bytes.begin; p < bytes.end && !failed_; ++p) {
    char c = *p;
    if (c == ' ' || c == '\t') continue;
    if (c < '0' || c > '9') {
      failed_ = true;
      break;
    }
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value_ > (UINT64_MAX - digit) / 10) {
      failed_ = true;
      break;
    }
    value_ = value_ * 10 + digit;
    digitSeen_ = true;
  }
}

void Uint64Maker::End() {
  if (!target_) return;
  *target_ = digitSeen_ && !failed_ ? value_ : 0;
}
