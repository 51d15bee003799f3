// The parse entry points: a JSON document from a reader, a text in memory or a file, built
// into a value tree whose root is returned. Every failure passes out unchanged and the
// partial tree is released.
#pragma once

#include "data/json/json_parser.h"
#include "data/json/json_value.h"
#include "platform/files/file_location.h"
#include "platform/streams/data_reader.h"

JSONValue::Ptr ParseJSONFromReader(DataReader& reader);
// The text needs to stay valid during the call only.
JSONValue::Ptr ParseJSONText(UText text);
// The whole file, from its first byte to its end; the file is closed when the call returns. A
// stored thing is opened through its row (see StoredDoor::OpenByPath).
JSONValue::Ptr ParseJSONToTree(const FileLocation& location);
