// Texts that no line of the client log or the event message log may carry while they are held:
// the decrypted secure parameters of the running action. Each is written as "****" wherever a
// line would hold it, so a failure reason or a retry line still names its path, the value
// masked. Main thread only, as the logs are.
#pragma once

#include <string>
#include <vector>

#include "platform/text_range.h"

class LogSecrets {
 public:
  // Holds `texts` (the empty ones left out) for its life, each with the forms the agent's
  // escaping and encoders give it on its way into a line.
  class Hold {
   public:
    explicit Hold(std::vector<std::string> texts);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    std::vector<std::string> texts_;
  };

  static bool Any();
  // `text` with every held text or form in it written as "****", the longest first.
  static std::string Masked(UText text);
};
