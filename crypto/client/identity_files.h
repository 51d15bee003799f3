// The installation identity files of the common folder, shared by the system's components on
// the computer: four files written once, whose identifying bits are the low bytes of their
// modification times, chosen at random when written. With the program's fixed text and the
// host name they are the inputs of the system-derived keys.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files/file_location.h"
#include "platform/text_range.h"

namespace IdentityFiles {
// "/var/opt/TVKCommon".
FileLocation CommonFolder();
// 1 "TVKShared.id", 2 "TVKLib.id", 3 "TVKDeploy.id", 4 "TVKComm.id".
FileLocation IdentityFile(int number);
// The lock's name, ".IDAccess" in the common folder.
FileLocation LockName();
// Makes the common folder, with the parents it lacks.
void EnsureCommonFolder();
}  // namespace IdentityFiles

// The identity number in decimal: the bytes of files 1 to 4, most significant first. Makes the
// folder and writes the files that are missing when file 4 is.
std::string IdentityNumberText();
// A banner and "ID = " a random number, modification time randomised in its low byte, 0400.
// FileFoundError when the file exists.
void WriteIdentityFile(const FileLocation& location);
// The modification time's seconds modulo 256; FileNotFoundError for a missing file.
std::uint8_t IdentityFileByte(const FileLocation& location);
// Owner-only modes again: 0400 for the files there are, 0500 for the folder, 0600 for the
// lock's own files. Nothing happens without the folder.
void RestrictIdentityFileModes();

// The program's fixed 36-character text, assembled anew at every call.
std::string FixedIdentityText();
// The host name; records (host name, "Client") in the host list on the way.
std::string ClientHostIdentity();
UText ClientComponentName();
