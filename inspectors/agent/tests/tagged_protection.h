// A stand-in for the client's setting protection in tests: the current protected form is the
// "{aes,1}" tag and the text reversed, so tests can tell the protected text from the clear one.
#pragma once

#include <string>

#include "settings/setting_text_protection.h"

class TaggedProtection : public SettingTextProtection {
 public:
  std::string Protect(UText plain) const override {
    const std::string text = plain.ToStdString();
    return "{aes,1}" + std::string(text.rbegin(), text.rend());
  }
  std::string Decode(UText stored) const override {
    const std::string text = stored.ToStdString();
    if (text.rfind("{aes,1}", 0) != 0) return text;
    return std::string(text.rbegin(), text.rend() - 7);
  }
};
