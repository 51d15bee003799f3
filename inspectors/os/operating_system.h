// The operating system as the agent describes it: the record behind the relevance type
// "operating system" (names and numbers from uname, the architecture, the distribution's
// display name from "/etc/os-release"), the release numbers read from it, and the byte order
// the agent reports.
#pragma once

#include <cstdint>
#include <string>

#include "platform/sys/system_facts.h"
#include "platform/text_range.h"

struct OSReleaseInfo {
  std::string name;          // system name, a space, release; never empty
  std::string version;       // uname's version field
  std::string build;         // the same field again
  std::string release;       // uname's release field
  std::string architecture;  // instruction-set architecture, else the machine
  std::string machine;
  std::string codename;      // always empty here
  std::string displayName;   // PRETTY_NAME of "/etc/os-release"; may be empty

  // Null members are empty.
  OSReleaseInfo(const char* name, const char* version, const char* build, const char* release,
                const char* architecture, const char* machine, const char* codename, const char* displayName);
};

// A fresh record of the inspected system; "/etc/os-release" is read under the root in use.
OSReleaseInfo OperatingSystemNameText();
OSReleaseInfo OperatingSystemNameText(const SystemFacts& facts, const std::string& osReleasePath);

// The PRETTY_NAME value of the first 2047 bytes of an os-release file; empty when none.
std::string PrettyNameOfOsRelease(UText bytes);

struct ReleaseNumbers {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t build = 0;
};
// The dotted numbers from the first digit of `release` on; a piece not wholly digits is 0.
ReleaseNumbers ParseReleaseNumbers(UText release);

// The agent does not report integers little-endian.
bool AlwaysFalse();
