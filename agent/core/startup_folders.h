// The small steps of the agent's start-up around its folders: setting the storage and library
// folders, the single-instance lock ".TVKClientRunning" that keeps a second agent from running
// on the same storage folder, and the check that the agent may write where it must.
#pragma once

#include <string>

#include "platform/files/file_location.h"

// The default storage folder "/var/opt/TVKClient" and library folder "/opt/TVKClient/TVKLib".
void SetStartupFolders();

// What keeps the agent from using its storage folder, the folder named `folderName` ("its data
// folder ... is missing", and the masthead too when it is also missing, or, when it is to be
// written, "... cannot be written by this user"); empty when nothing does.
std::string StorageFolderProblem(const std::string& folderName, bool toWrite);
// A root the agent was never installed under lacks the storage folder that holds the lock
// file: false after writing to standard error "TVKClient cannot start: " and the problem.
bool CheckStorageFolderInstalled();

// ".TVKClientRunning" in the storage folder.
FileLocation SingleInstanceLockLocation();
// False after writing "TVKClient is already running.\n" to standard error when another
// process holds the lock, or "Unable to acquire TVKClientRunning lock.\n" when taking it
// failed. The lock is held until released or the process ends.
bool TakeSingleInstanceLock();
void ReleaseSingleInstanceLock();
// Keeps the lock on the file at the lock's path: one removed or replaced while the agent runs
// is locked again, with a line in the log. False, after a line saying so, when another
// process holds the file now at the path: another agent runs on this storage folder.
bool KeepSingleInstanceLock();

// Whether the agent can write the file: an existing one may be read and written; a missing one
// may be made in its folder. Only a permission failure counts.
bool CanWriteFile(const FileLocation& location);
// The data folder (made when missing) and each site's "SiteData". The day's log is no
// requirement (the log tells on standard error when it takes no write, and the agent goes on
// without it), nor is a site folder that takes no write at all: its load tells that, with its
// path.
bool CheckStorageWritable();
// CheckStorageWritable, with the event message that the agent lacks the privileges it needs.
bool CheckAccessPrivileges();

// Why a folder that stands takes no write at all and cannot be set aside either (immutable, on a
// read-only mount): EPERM or EROFS; 0 for one that takes writes, is missing, or that the rule
// sets aside (refused by its permissions).
int PinnedFolderError(const FileLocation& folder);
// A line for whoever runs the agent: on standard error ("TVKClient: " before it) and in the log.
void TellOperator(const std::string& line);
// StoredDoor::TellUnwritable's one line for the path ("<path> cannot be written (<reason>):
// <instead>."), on standard error as well; the door says nothing more of the path until a write
// there works. True when the line was said now.
bool TellUnwritableToOperator(const FileLocation& location, int error, const std::string& instead);
