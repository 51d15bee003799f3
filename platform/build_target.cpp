#include "platform/build_target.h"

#include <cstring>

#ifndef TVK_BUILD_TARGET
#define TVK_BUILD_TARGET "cross_sparc_sol11_fips"
#endif

namespace {
bool Contains(const char* name, const char* text) { return name && std::strstr(name, text); }
}  // namespace

const char* BuildTarget() { return TVK_BUILD_TARGET; }

bool IsSLEBuildTarget(const char* name) { return Contains(name, "_sle"); }
bool IsSLE12BuildTarget(const char* name) { return Contains(name, "_sle12"); }
bool IsRHEBuildTarget(const char* name) { return Contains(name, "_rhe"); }
bool IsRHE6BuildTarget(const char* name) { return Contains(name, "_rhe6"); }
bool IsS390xBuildTarget(const char* name) { return Contains(name, "s390x_"); }
bool IsDebBuildTarget(const char* name) { return Contains(name, "_deb"); }
bool IsUbuntuBuildTarget(const char* name) { return Contains(name, "_ubu"); }
bool IsRasBuildTarget(const char* name) { return Contains(name, "_ras"); }
bool IsFipsBuildTarget(const char* name) { return Contains(name, "_fips"); }
