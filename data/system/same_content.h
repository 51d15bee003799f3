// Whether two files hold the same bytes; the agent's start-up and report building use it to
// skip copies that would change nothing.
#pragma once

#include "platform/files/file_location.h"

// Two absent paths are the same; an absent and a present one are not. Never raises: a file
// that cannot be opened or read counts as different.
bool FilesHaveSameContent(const FileLocation& a, const FileLocation& b);
