// A location whose path is another's followed by a suffix (".tmp", ".write"), in the same
// form: the raw bytes of a byte-form location, else the text.
#pragma once

#include "platform/files/file_location.h"

inline FileLocation LocationWithSuffix(const FileLocation& location, UText suffix) {
  if (location.IsBinary()) return FileLocation::FromBytes(UText(location.Binary() + suffix.ToStdString()));
  return FileLocation(location.Text() + suffix.ToStdString());
}
