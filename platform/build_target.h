// The build-target name fixed at build time ("cross_sparc_sol11_fips" unless the build
// sets TVK_BUILD_TARGET), and the predicates that code asks instead of comparing it: each is
// true when the name contains its text. A name can be passed to ask about another build.
#pragma once

const char* BuildTarget();

bool IsSLEBuildTarget(const char* name = BuildTarget());
bool IsSLE12BuildTarget(const char* name = BuildTarget());
bool IsRHEBuildTarget(const char* name = BuildTarget());
bool IsRHE6BuildTarget(const char* name = BuildTarget());
bool IsS390xBuildTarget(const char* name = BuildTarget());
bool IsDebBuildTarget(const char* name = BuildTarget());
bool IsUbuntuBuildTarget(const char* name = BuildTarget());
bool IsRasBuildTarget(const char* name = BuildTarget());
bool IsFipsBuildTarget(const char* name = BuildTarget());
