// Whole-file reads and writes: a text file read into UTF-8 (its encoding taken from its
// byte-order mark, else from the caller), a file's bytes read as they are, and a file's
// contents replaced by a block of bytes.
#pragma once

#include <optional>
#include <string>

#include "platform/files/file_location.h"
#include "platform/files/file_paths.h"
#include "platform/text_range.h"
#include "text/strings/auto_ustring.h"
#include "text/strings/text_encodings.h"

// The file's text in UTF-8, without its byte-order mark. Characters the character set does
// not assign become the replacement character; malformed input raises the conversion's
// CharacterSetResult, an unknown encoding name the ICUResult of opening it. An empty file
// gives the empty text whatever the encoding.
AutoUString<UTF8> ReadTextFileAsUTF8(const FileLocation& location, const IANANamedTextEncoding& fallback);
// The same text in the local 8-bit encoding.
std::string ReadTextFileAsLocal8Bit(const FileLocation& location, const IANANamedTextEncoding& fallback);
// Each reader opens a stored thing through its row (what stands there of the wrong kind goes
// aside and is read as missing) and any other path as it stands, never waiting.
// The file's bytes, unconverted.
std::string ReadFileAsStdString(const FileLocation& location);
// The same bytes, or nothing when the file cannot be opened or read (missing, refused, a
// read that fails part way): for callers to whom an absent file is an ordinary answer.
std::optional<std::string> ReadFileIfReadable(const FileLocation& location);

// Writes the bytes at the start of the open path, then closes it.
void WriteFileContents(UText bytes, UnixPlatform::FileWritingPath& path);
// Replaces the file's contents as one step: the bytes go to a new file beside it, which is
// synchronised and renamed over the destination, so readers see the old or the new file,
// never a part. A replaced file keeps its mode (and its owner, for root); a new one gets
// `mode` less the umask. A stored thing is written through its row (which says whether a link
// in its place is followed); through a symbolic link at a path an administrator names, the
// file it names is replaced.
void WriteFileContents(UText bytes, const FileLocation& destination, unsigned mode = 0666);
// Creates the file with the bytes, never touching a file that is already there (permissions
// `mode` less the umask); FileFoundError when something exists at the destination. A stored
// thing is made through its row, exclusively; at a path an administrator names the bytes go to
// a new file beside it, synchronised and linked in under the destination's name, so it is there
// whole or not at all.
void WriteNewFileContents(UText bytes, const FileLocation& destination, unsigned mode);
