// The small length-prefixed string record of several local files: "[", the text length plus 1
// as an unsigned 32-bit big-endian integer, "]", the text bytes, a zero byte. At most 1022 text
// bytes; a record without its final zero byte is read as well.
#pragma once

#include "data/files/format_error.h"
#include "platform/streams/data_reader.h"
#include "platform/streams/data_receiver.h"
#include "text/strings/auto_ustring.h"

constexpr std::size_t kStringRecordMaxText = 1022;

// Five Write calls; FormatError, with nothing written, for a text of more than 1022 bytes.
void WriteStringRecord(UText text, DataReceiver& receiver);
// FormatError for a wrong bracket or a length above 1023; the reader's own failure when short.
AutoUString<UTF8> ReadStringRecord(DataReader& reader);
