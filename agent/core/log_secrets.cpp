#include "agent/core/log_secrets.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr char kMask[] = "****";

// Never destroyed: an action that outlives the statics at exit still lets go of its texts.
std::vector<std::string>& Held() {
  static auto* const held = new std::vector<std::string>;
  return *held;
}

}  // namespace

LogSecrets::Hold::Hold(std::vector<std::string> texts) {
  texts.erase(std::remove_if(texts.begin(), texts.end(), [](const std::string& t) { return t.empty(); }),
              texts.end());
  texts_ = std::move(texts);
  std::vector<std::string>& held = Held();
  held.insert(held.end(), texts_.begin(), texts_.end());
  // Longest first: a secret inside another is not left half masked.
  std::stable_sort(held.begin(), held.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

LogSecrets::Hold::~Hold() {
  std::vector<std::string>& held = Held();
  for (const std::string& text : texts_) {
    const auto found = std::find(held.begin(), held.end(), text);
    if (found != held.end()) held.erase(found);
  }
}

bool LogSecrets::Any() { return !Held().empty(); }

std::string LogSecrets::Masked(UText text) {
  std::string out(text.begin, text.Length());
  for (const std::string& secret : Held()) {
    for (std::size_t at = out.find(secret); at != std::string::npos; at = out.find(secret, at + sizeof kMask - 1))
      out.replace(at, secret.size(), kMask);
  }
  return out;
}
