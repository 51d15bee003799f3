// The seam through which the settings layer protects secret values without depending on the
// cryptography above it: the client encryption installs its text protection at start-up.
// Until one is installed, secret values are refused rather than stored in clear.
#pragma once

#include <string>

#include "platform/text_range.h"

class SettingTextProtection {
 public:
  virtual ~SettingTextProtection() = default;
  // The text in the current protected form (a protected text comes back unchanged).
  virtual std::string Protect(UText plain) const = 0;
  // The plain text of a value in a protected form; any other text unchanged.
  virtual std::string Decode(UText stored) const = 0;

  // Not owned; null removes the installed one.
  static void Install(const SettingTextProtection* protection);
  static const SettingTextProtection* Installed();
};

// Decode through the installed protection; without one the text is returned unchanged.
std::string DecodeProtectedSettingValue(UText stored);
