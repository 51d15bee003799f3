// A locale name such as en_US.UTF-8 split into its two-letter language, its territory and
// its code set, and the system's locale derived from the process locale and the locale
// variables of the environment, with English as the last resort.
#pragma once

#include <functional>
#include <string>

#include "inspectors/agent/process_strings.h"

class LocaleName {
 public:
  explicit LocaleName(std::string text);
  LocaleName(const LocaleName& other) : LocaleName(other.text_) {}
  LocaleName& operator=(const LocaleName&) = delete;

  const std::string& Text() const { return text_; }
  UText Language() const { return Part(language_); }
  UText Territory() const { return Part(territory_); }
  UText CodeSet() const { return Part(codeSet_); }

 private:
  struct Range {
    std::size_t begin = 0, length = 0;
  };
  UText Part(Range r) const { return UText(text_.data() + r.begin, r.length); }
  std::string text_;
  Range language_, territory_, codeSet_;
};

// The locale of a process whose LC_CTYPE locale is `processLocale`; for the C, POSIX and C.*
// locales the environment `readEnvironment` gives is consulted, read only then.
using EnvironmentReader = std::function<EnvironmentVariableMap()>;
LocaleName SystemLanguageName(const std::string& processLocale, const EnvironmentReader& readEnvironment = OwnEnvironment);
