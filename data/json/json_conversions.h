// System values read out of JSON values and written through a JSONWriter, so that records
// can be stored as JSON field by field. Readers return their source so that reads chain;
// on failure the caller's variable keeps its old content.
#pragma once

#include <cstdint>

#include "data/json/json_writer.h"
#include "data/versions/many_version.h"
#include "platform/files/file_location.h"

// JSONTypeMismatch ("string") for a value that is not a string.
const JSONValue::Ptr& ReadJSONFileLocation(const JSONValue::Ptr& value, FileLocation& target);
// The string's text as a site version list.
const JSONValue::Ptr& ReadJSONSiteVersion(const JSONValue::Ptr& value, ManyVersion& target);

// The byte form of the location when it has one, else its path text.
void WriteJSONFileLocation(JSONWriter& writer, const FileLocation& location);
// The version's comma-separated decimal text, which ReadJSONSiteVersion reads back.
void WriteJSONSiteVersion(JSONWriter& writer, const ManyVersion& version);
// A text in the local 8-bit encoding, written as its UTF-8 form.
void WriteJSONLocalText(JSONWriter& writer, const char* text, std::size_t length);
void WriteJSONInteger64(JSONWriter& writer, const std::int64_t& value);
// Formatted as the tree writer formats floats.
void WriteJSONQuad(JSONWriter& writer, JSONQuad value);
