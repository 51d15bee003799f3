#include "agent/core/log_secrets.h"

#include <algorithm>
#include <iterator>
#include <set>

#include "data/url/url_character_sets.h"
#include "data/url/url_encoding.h"
#include "text/charset/client_transcode.h"
#include "text/charset/icu_result.h"
#include "text/strings/binary_strings.h"
#include "text/strings/log_text.h"

namespace {

constexpr char kMask[] = "****";

// Never destroyed: an action that outlives the statics at exit still lets go of its texts.
std::vector<std::string>& Held() {
  static auto* const held = new std::vector<std::string>;
  return *held;
}

// The secret as the agent's own encoders write it on its way into a line: the log escaping of
// outside texts; "percent encode" of a string (in the local encoding) and of a binary string,
// whose unreserved set the agent's own URL parts use too; the hexadecimal of a byte-form path.
// Every encoder writes lowercase hex digits, so no uppercase form is made.
void AddForms(const std::string& secret, std::set<std::string>& forms) {
  const UText text(secret);
  forms.insert(secret);
  forms.insert(EscapeLogText(text, secret.size()).AsUText().ToStdString());
  // A line cuts a long outside text short: what it keeps is masked whole, its length note too.
  forms.insert(EscapeLogText(text).AsUText().ToStdString());
  forms.insert(UrlEncodeToString(text, URLCharacterClasses()));
  try {
    forms.insert(UrlEncodeWithSet(text, LocalTextEncoding(), URLPrintableSet(), InvalidCharacterAction::Stop)
                     .AsUText()
                     .ToStdString());
  } catch (const CharacterSetResult&) {
    // Not text in the local encoding: its "percent encode" fails, so no line carries that form.
  }
  forms.insert(BytesToHexText(text).AsUText().ToStdString());
}

}  // namespace

LogSecrets::Hold::Hold(std::vector<std::string> texts) {
  std::set<std::string> forms;
  for (const std::string& text : texts)
    if (!text.empty()) AddForms(text, forms);
  texts_.assign(forms.begin(), forms.end());
  std::vector<std::string>& held = Held();
  held.insert(held.end(), texts_.begin(), texts_.end());
  // Longest first: a secret or a form inside another is not left half masked.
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
