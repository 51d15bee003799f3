// The one place that maps the system's built-in absolute paths ("/var/opt/TVKClient",
// "/etc/opt/TVKClient", "/opt/TVKClient/bin", "/var/tmp", ...) to the paths in use.
// When the environment variable TVK_ROOT names a folder, that folder stands in for "/",
// so tests and non-root users run everything inside it. Settings and variables that name
// a path of their own (TVKClientActionMastheadPath, TVK_LIBPATH, "StoragePath") apply on top.
#pragma once

#include <string>
#include <string_view>

namespace SystemPaths {

// The root folder in use: TVK_ROOT without trailing slashes, or "" for the real root.
std::string Root();

// `builtIn` (an absolute path) under the root in use; a relative path is returned unchanged.
std::string Map(std::string_view builtIn);

}  // namespace SystemPaths
