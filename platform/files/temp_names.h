// The temporary folder ("/var/tmp" under the root in use), unique new files, folders and
// named pipes made from "XXXXXX" templates, and the user-interface client's folder.
#pragma once

#include "platform/files/lower_level.h"

#include "platform/files/file_location.h"
#include "platform/files/file_paths.h"

// A copy of the temporary folder, created with its ancestors on first use.
FileLocation TempFolder();
// The temporary folder / "TVK/ClientUI", then "/." and the suffix when there is one.
FileLocation ClientUIFolder(UText suffix);

enum class UniqueKind { File, Folder };
// A new empty file (0600) or folder (0700) named folder/prefix + six characters.
FileLocation CreateUniqueLocation(const FileLocation& folder, UText prefix, UniqueKind kind);
FileLocation UniqueFileIn(const FileLocation& folder, UText prefix);
// The same, leaving `opened` open for reading and writing on the new file's own descriptor,
// so the caller never has to open it again by name.
FileLocation UniqueFileIn(const FileLocation& folder, UText prefix, UnixPlatform::FileWritingPath& opened);
FileLocation UniqueFolderIn(const FileLocation& folder, UText prefix);
// A new named pipe in the folder, or beside the location when it is not a folder.
FileLocation UniqueFifoIn(const FileLocation& folder, UText prefix);
// A new empty file in the location when it is a folder, else in its parent.
FileLocation UniqueFileNextTo(const FileLocation& location, UText prefix);
// Names that were free a moment ago (a file was made and removed again).
FileLocation UniqueNameNextTo(const FileLocation& location);
FileLocation UniqueTempName();
FileLocation UniqueTempFile(UText prefix);
FileLocation UniqueTempFifo(UText prefix);
// As UniqueTempFile ("vantor" for an empty prefix); false instead of any failure.
bool TryUniqueTempFile(FileLocation& out, UText prefix);

// Permission bits and owner, following symbolic links.
void ChangeFileMode(const FileLocation& location, unsigned mode);
void ChangeFileOwner(const FileLocation& location, unsigned user, unsigned group);
