// Texts that no line of the client log or the event message log may carry while they are held:
// the decrypted secure parameters of the running action. Each is written as "****" wherever a
// line would hold it, so a failure reason or a retry line still names its path, the value
// masked. A secret shorter than the mask is masked only where it stands as a value of the
// action's (a whole path component, a whole quoted text), never as a bare word or number of the
// line's own (an exit code "0"). Main thread only, as the logs are.
#pragma once

#include <compare>
#include <string>
#include <vector>

#include "platform/text_range.h"

class LogSecrets {
 public:
  // A text to mask, and whether only where it stands as a value (see above).
  struct Form {
    std::string text;
    bool asValue = false;
    auto operator<=>(const Form&) const = default;
  };

  // Holds `texts` (the empty ones left out) for its life, each with the forms the agent's
  // escaping and encoders give it on its way into a line.
  class Hold {
   public:
    explicit Hold(std::vector<std::string> texts);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    std::vector<Form> forms_;
  };

  static bool Any();
  // `text` with every held text or form in it written as "****", the longest first; a short
  // one only where it stands as a value.
  static std::string Masked(UText text);
  // The same with `secrets` in place of the held texts, holding nothing: for a text kept beyond
  // the life of what holds them.
  static std::string MaskedOf(UText text, const std::vector<std::string>& secrets);
};
