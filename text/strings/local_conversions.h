// Conversions between Unicode and the multibyte character set of the process locale
// (Local8Bit). When the locale's code set is UTF-8, valid bytes pass unchanged and malformed
// ones fail as they would in any other locale; otherwise the text goes through the C
// library's wide characters, taken to be UTF-32 code points. The C library's conversions stop
// at the first NUL. These are the conversions the platform
// layer's LocalText hook uses from start-up on.
#pragma once

#include "platform/exceptions/debuggable_exception.h"
#include "text/strings/auto_ustring.h"

namespace UnixPlatform {
// The locale's multibyte conversion rejected the text.
struct MultiByteToWideConvertError : DebuggableException {};
struct WideToMultiByteConvertError : DebuggableException {};
}  // namespace UnixPlatform

// True when the locale's code set is named "UTF-8" or "UTF8". The locale's code set name is read
// at every call; the comparison of names is remembered per thread for the last name seen.
bool LocaleIsUTF8();

AutoUString<UTF8> ConvertLocal8BitToUTF8(UText text);
AutoUString<Local8Bit> ConvertUTF8ToLocal8Bit(UText text);
// The same with a zero byte kept behind the end, so that begin() serves as a C string.
AutoUString<Local8Bit> ConvertUTF8ToLocal8BitInline(UText text);
AutoUString<UTF16> ConvertToLocalUTF16(UText text);
AutoUString<UTF32> ConvertLocal8BitToUTF32(UText text);
AutoUString<Local8Bit> ConvertUTF16ToLocal8Bit(UText16 text);
AutoUString<Local8Bit> ConvertUTF32ToLocal8Bit(UText32 text);

// The locale's wide-character conversions, up to the first NUL.
AutoUString<UTF32> MultiByteToWide(UText text);
AutoUString<Local8Bit> WideToMultiByte(UText32 text);
