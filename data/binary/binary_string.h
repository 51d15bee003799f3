// BinaryReader::ReadString: a length-prefixed byte string into an owned text (inline up to 64
// bytes). The length comes from a peer or a child process, so storage grows only as the bytes
// arrive: a length that promises more than the input holds fails without a large allocation.
#pragma once

#include "platform/streams/data_reader.h"
#include "text/strings/auto_ustring.h"

namespace BinaryReader {
// RequiredValueWouldOverflow for the length 4294967295, before anything else is read.
void ReadString(DataReader& reader, AutoUString<UTF8>& target);
}  // namespace BinaryReader
