#include "agent/core/log_secrets.h"

#include <algorithm>
#include <cstring>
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

// A secret shorter than the mask would be found among the words and numbers of nearly every
// line, and the pattern of the masks would tell it: it is masked only where it stands as a value.
constexpr std::size_t kShortSecret = sizeof kMask - 1;

// Never destroyed: an action that outlives the statics at exit still lets go of its texts.
std::vector<LogSecrets::Form>& Held() {
  static auto* const held = new std::vector<LogSecrets::Form>;
  return *held;
}

// Whether `length` bytes at `at` of `line` stand as a value a command carried: a whole path
// component (after a "/", up to the next "/", quote, blank, ",", ")", ":" or ";" that ends a
// path in a line, or the line's end), or a whole quoted text. A bare word or number is the
// line's own.
bool StandsAsValue(const std::string& line, std::size_t at, std::size_t length) {
  if (at == 0) return false;
  const char before = line[at - 1];
  const std::size_t after = at + length;
  if (before == '/')
    return after >= line.size() || (line[after] != '\0' && std::strchr("/'\" \t\r\n,):;", line[after]) != nullptr);
  return (before == '\'' || before == '"') && after < line.size() && line[after] == before;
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

// Longest first: a secret or a form inside another is not left half masked.
void LongestFirst(std::vector<LogSecrets::Form>& forms) {
  std::stable_sort(forms.begin(), forms.end(),
                   [](const LogSecrets::Form& a, const LogSecrets::Form& b) { return a.text.size() > b.text.size(); });
}

std::vector<LogSecrets::Form> FormsOf(const std::vector<std::string>& texts) {
  std::set<LogSecrets::Form> forms;
  for (const std::string& text : texts) {
    if (text.empty()) continue;
    std::set<std::string> ofText;
    AddForms(text, ofText);
    // Each form of a short secret is as short or as plain a pattern: all stand as values to be masked.
    for (const std::string& form : ofText) forms.insert(LogSecrets::Form{form, text.size() < kShortSecret});
  }
  return std::vector<LogSecrets::Form>(forms.begin(), forms.end());
}

std::string MaskedWith(UText text, const std::vector<LogSecrets::Form>& forms) {
  std::string out(text.begin, text.Length());
  for (const LogSecrets::Form& secret : forms) {
    for (std::size_t at = out.find(secret.text); at != std::string::npos;) {
      if (secret.asValue && !StandsAsValue(out, at, secret.text.size())) {
        at = out.find(secret.text, at + 1);
        continue;
      }
      out.replace(at, secret.text.size(), kMask);
      at = out.find(secret.text, at + sizeof kMask - 1);
    }
  }
  return out;
}

}  // namespace

LogSecrets::Hold::Hold(std::vector<std::string> texts) : forms_(FormsOf(texts)) {
  std::vector<Form>& held = Held();
  held.insert(held.end(), forms_.begin(), forms_.end());
  LongestFirst(held);
}

LogSecrets::Hold::~Hold() {
  std::vector<Form>& held = Held();
  for (const Form& form : forms_) {
    const auto found = std::find(held.begin(), held.end(), form);
    if (found != held.end()) held.erase(found);
  }
}

bool LogSecrets::Any() { return !Held().empty(); }

std::string LogSecrets::Masked(UText text) { return MaskedWith(text, Held()); }

std::string LogSecrets::MaskedOf(UText text, const std::vector<std::string>& secrets) {
  std::vector<Form> forms = FormsOf(secrets);
  LongestFirst(forms);
  return MaskedWith(text, forms);
}
