// masthead_check FILE: ends 0 when the agent of this build would load FILE as its masthead,
// else 1 with the reason on standard output (standard error carries what the readers say on
// the way). The install runs it before it copies anything.
#include <cstdio>
#include <string>

#include "agent/masthead_install_check.h"
#include "platform/local_text.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("Usage: masthead_check FILE\n", stderr);
    return 2;
  }
  const std::string refusal = MastheadInstallRefusal(FileLocation(LocalText::Local8BitToUTF8(UText(argv[1]))));
  if (refusal.empty()) return 0;
  std::printf("%s\n", refusal.c_str());
  return 1;
}
