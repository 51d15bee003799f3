// Where the action site's masthead file lives. The client's encodings read it here, below the
// settings layer, which offers it as a FileLocation (GetActionMastheadLocation).
#pragma once

#include <string>

// The path named by the environment variable TVKClientActionMastheadPath when set, else
// "/etc/opt/TVKClient/vuzazuvede.kvmh" under the root in use; fixed after the first call.
const std::string& GetActionMastheadPath();
