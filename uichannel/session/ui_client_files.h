// The files every UI client receives when it starts: the UI cache folder rebuilt at start-up
// from the support and reference folders with the evaluated dashboards, the per-run client
// folder, the UI settings, and the opening of the UI session; with the two file-name filters
// (what enters the cache, what of it a client is handed).
#pragma once

#include <string>

#include "platform/files/file_location.h"
#include "platform/text_range.h"
#include "uichannel/session/ui_session.h"

namespace ClientUIFiles {

// Main thread, once at start-up; ends by opening the UI session. `iconFolder` is the action
// site's folder, which may hold the client icon. The session runs in `environment`.
void Prepare(const FileLocation& iconFolder, bool historyEnabled, ServiceRunState* activeAction,
             UISessionEnvironment environment = {});

}  // namespace ClientUIFiles

bool IsUIFileName(UText name);
// The last name of a path the file system gave, as the text a client is handed; empty, after
// its one line, for a name the locale cannot read as text, which the UI files pass over.
std::string UIFileTextName(const char* nativePath);
// The UI files of `source` (and of its sub folders, one level deep) missing in `destination`;
// the first failure ends the copy, what was copied stays.
void CopyUIFiles(const FileLocation& source, const FileLocation& destination);
// Page sources and offer pages stay in the cache; everything else is handed to a client.
bool IsSupportFileName(UText name);

// A starting client's base folder "{tag}_{user}": in the per-run folder when there is one, else
// in the storage folder's "__UISession"; made afresh when something else lies there, owned by
// the user, mode 0700. Answers the folder.
FileLocation PrepareClientFolder(const FileLocation& sessionFolder, const FileLocation& uiCacheFolder, UText name,
                                 UText userName);
