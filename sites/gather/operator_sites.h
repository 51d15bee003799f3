// The action-type sites the agent makes by itself: one operator site for each operator of the
// action site's operator list who is an administrator of this computer, kept in line with the
// list and the "Administrators" entries, and the mailbox site of this computer once the
// server and the relay are new enough. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/files/file_location.h"
#include "platform/text_range.h"
#include "sites/operator_list.h"

struct Masthead;

// The operator list of the action site's masthead, as last loaded.
OperatorList& TheOperatorList();

// Replaces `list` by the masthead's operator list (empty when it has no valid one); true when
// that changed it. A file error while reading passes on and leaves `list` as it was.
bool LoadOperatorSetFromVuzazuVedeMasthead(OperatorList& list, const FileLocation& mastheadLocation,
                                           const Masthead& masthead);

// The names of the "Administrators" entries, in store order.
std::vector<std::string> AdministratorNames();

namespace OperatorSites {

// Removes the operator sites that are no longer valid or whose URL moved, then installs the
// missing ones of the administrators. `baseURL` is the action site's URL.
void Update(const OperatorList& list, const FileLocation& actionMasthead, UText baseURL);

}  // namespace OperatorSites

// Installs the mailbox site when the server and relay serve it and it is missing, and asks for
// its gather; never throws.
void CreateMailboxSite();
