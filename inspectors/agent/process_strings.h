// What a process was started with, as inspectors see it: its command-line arguments (read
// once, then served by position), the environment of this process and of others as ordered
// maps of UTF-8 names and values, and the texted failures of reading them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "inspectors/general/insufficient_privileges.h"
#include "relevance/engine/inspector_defined_error.h"

class ProcessFacts;

// A failure whose text is fixed and reaches the relevance error report as it stands.
template <const char* Text>
class FixedTextInspectorError : public InspectorDefinedError {
 public:
  UText GetErrorText() const override { return UText(std::string_view(Text)); }
  UText GetMessage() const override { return GetErrorText(); }
};

inline constexpr char ProcessEnvReadErrorText[] = "error reading process environment variables";
inline constexpr char ProcessEnvTooLargeText[] = "process environment is too large";
inline constexpr char CmdLineArgReadErrorText[] = "error reading process command line arguments";
inline constexpr char CmdLineArgsTooLargeText[] = "process command line arguments are too large";

class ProcessEnvReadError : public FixedTextInspectorError<ProcessEnvReadErrorText> {};
class ProcessEnvTooLarge : public FixedTextInspectorError<ProcessEnvTooLargeText> {};
class CmdLineArgReadError : public FixedTextInspectorError<CmdLineArgReadErrorText> {};
class CmdLineArgsTooLarge : public FixedTextInspectorError<CmdLineArgsTooLargeText> {};

// The arguments of one process as the system gives them (bytes, no conversion).
class StringList {
 public:
  StringList(std::int32_t pid, const ProcessFacts& facts) : pid_(pid), facts_(&facts) {}

  // Reads the arguments unless they were read; a failure leaves the list unread, so the next
  // call reads again. An argument vector that is empty or cannot be read gives the words of
  // the system's argument summary instead. NoSuchObject for an ended process,
  // InsufficientPrivileges, CmdLineArgReadError (not even the summary reads) or
  // CmdLineArgsTooLarge.
  void Load();
  // The argument `n`, counted from 1; NoSuchObject outside 1 to the count.
  const std::string& ItemAt(std::uint32_t n);

 private:
  std::int32_t pid_;
  const ProcessFacts* facts_;
  std::vector<std::string> items_;
  bool loaded_ = false;
};

// Steps through this process's environment, yielding names and values as UTF-8.
class EnvironmentIterator {
 public:
  EnvironmentIterator();
  // The next variable; entries without "=" or starting with it are passed over.
  bool Next();
  void Clear();
  const std::string& Name() const { return name_; }
  const std::string& Value() const { return value_; }

 private:
  char** cursor_;
  std::string name_;
  std::string value_;
};

// Names in byte order; the first occurrence of a name wins.
using EnvironmentVariableMap = std::map<std::string, std::string>;

struct EnvironmentVariable {
  std::string name;
  std::string value;
};

// This process's environment, read now.
EnvironmentVariableMap OwnEnvironment();
// The entry named exactly `name`; NoSuchObject without one.
EnvironmentVariable FindEnvironmentVariable(const EnvironmentVariableMap& map, UText name);

namespace ProcessEnvironment {
// The environment of process `pid`: NoSuchObject when it has ended, InsufficientPrivileges,
// ProcessEnvReadError or ProcessEnvTooLarge.
EnvironmentVariableMap Read(std::int32_t pid, const ProcessFacts& facts);
}  // namespace ProcessEnvironment
