// The failures of the URL code: reading a component the URL does not have (with the message
// that names it), and outside text that is not ASCII where a URL must be.
#pragma once

#include "platform/exceptions/debuggable_exception.h"
#include "platform/exceptions/exception_pl.h"

struct InvalidURLInfoUse : ExceptionPL {
  using ExceptionPL::ExceptionPL;
};

#define TVK_URLINFO_ERROR(Name, Message) \
  struct Name : InvalidURLInfoUse {       \
    Name() : InvalidURLInfoUse(UText(Message)) {} \
  }

TVK_URLINFO_ERROR(NoSchemeError, "URLInfo: Attempt to use missing Scheme.");
TVK_URLINFO_ERROR(NoAuthorityError, "URLInfo: Attempt to use missing Authority.");
TVK_URLINFO_ERROR(NoUserInfoError, "URLInfo: Attempt to use missing UserInfo.");
TVK_URLINFO_ERROR(NoHostError, "URLInfo: Attempt to use missing Host.");
TVK_URLINFO_ERROR(NoPortError, "URLInfo: Attempt to use missing Port.");
TVK_URLINFO_ERROR(InvalidPortNumber, "URLInfo: Invalid port number.");
TVK_URLINFO_ERROR(NoPathError, "URLInfo: Attempt to use missing Path.");
TVK_URLINFO_ERROR(NoQueryError, "URLInfo: Attempt to use missing Query.");
TVK_URLINFO_ERROR(NoFragmentError, "URLInfo: Attempt to use missing Fragment.");

#undef TVK_URLINFO_ERROR

// A byte of 128 or more in text given to URLInfo::AssignASCII.
struct URLInfoNonAscii : DebuggableException {};
// A byte of 128 or more in text to be kept as a URL.
struct URLNonAscii : DebuggableException {};
// A byte of 128 or more in a path given to URLBuilder::SetPathText.
struct URLPathNonAscii : DebuggableException {};
// A byte of 128 or more in the user information given to URLBuilder::SetAuthority.
struct URLEncodedDataNonAscii : DebuggableException {};
