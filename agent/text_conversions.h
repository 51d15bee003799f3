// Small routines other parts of the agent receive as function pointers or call at start-up
// and shutdown: the four transcoders the report writer and the action engine take, the UTF-8
// to local conversions for printing and C library calls, the writing of the certificate
// revocation list at shutdown, and the loading of a masthead with its client statuses.
#pragma once

#include <string>

#include "platform/files/file_location.h"
#include "platform/text_range.h"
#include "text/strings/auto_ustring.h"

class InspectorContext;
struct Masthead;

// Each empties `output` and converts into it; on a failure with a context the failure is
// reported (to the UI session log) with the context after its prefix. False on failure.
bool TranscodeQvfToUTF8(UText input, std::string& output, UText context);
bool TranscodeUTF8ToLocal(UText input, std::string& output, UText context);
bool TranscodeLocalToUTF8(UText input, std::string& output, UText context);
bool TranscodeUTF8ToQvf(UText input, std::string& output, UText context);

// Registers the transcoders with the report writer and the action engine.
void RegisterTextConversions();

// The local 8-bit form; raises what the conversion raises.
std::string ToLocalText(UText utf8);
// The same, always NUL-terminated, for C library calls.
AutoUString<Binary8Bit> ToLocalCString(UText utf8);

// UTF-16 for the settings upgrade; invalid UTF-8 raises InvalidTextEncoding.
AutoUString<UTF16> ToUTF16(UText utf8);

// Saves the process's revocation set; failures are counted, never raised.
void WriteRevocationList();

// Parses and checks the masthead at `path`, with its relevance guard evaluated in `context`
// (null: the guard is not evaluated). Each refusal emits its client status and gives false.
bool LoadMastheadWithStatus(Masthead& masthead, const FileLocation& path, InspectorContext* context);
