// strerror_r comes in a GNU and an XSI form; both are read here, so that callers need not
// care which the C library offers.
#include "platform/exceptions/error_number_text.h"

#include <cerrno>
#include <cstring>
#include <type_traits>

#include "platform/local_text.h"

std::string ErrorNumberText(int code) {
  char buffer[256] = {};
  // The GNU form may return a static text instead of filling the buffer; the XSI form returns 0.
  auto result = strerror_r(code, buffer, sizeof buffer);
  const char* found = nullptr;
  if constexpr (std::is_same_v<decltype(result), int>)
    found = result == 0 ? buffer : nullptr;
  else
    found = result;
  if (!found) return {};
  try {
    return LocalText::Local8BitToUTF8(UText(found));
  } catch (...) {
    // Text the locale cannot read is no text for the code; callers say so in their own words.
    return {};
  }
}

int CurrentErrno() { return errno; }
