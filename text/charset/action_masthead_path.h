// Where the action site's masthead file lives. It belongs with the settings readers; it sits
// here, below them, until the settings layer exists and can take it over unchanged.
#pragma once

#include <string>

// The path named by the environment variable TVKClientActionMastheadPath when set, else
// "/etc/opt/TVKClient/vuzazuvede.kvmh" under the root in use; fixed after the first call.
const std::string& GetActionMastheadPath();
