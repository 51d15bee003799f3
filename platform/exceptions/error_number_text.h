// The C library's message for an error number, in UTF-8: the one reader of strerror_r for
// the failure texts that name a system error.
#pragma once

#include <string>

// Empty when the library gives no text or its text is not valid in the locale's encoding.
std::string ErrorNumberText(int code);

// The calling thread's error number.
int CurrentErrno();
