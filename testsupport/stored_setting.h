// What the agent's settings file holds for one setting, read by python3's configparser: the
// tests of the setting commands check their writes through it. Header only.
#pragma once

#include <string>

#include "testsupport/peer.h"

namespace TestPeer {

// "value|epoch seconds of the effective date" (with a line break) of the setting `name` under
// `key` of the client settings, "-" for a part it lacks, "none" when the file has no such setting.
inline std::string StoredSetting(const std::string& settingsFile, const std::string& key, const std::string& name) {
  return Run(
      "python3 -c '\n"
      "import configparser, email.utils, sys, urllib.parse\n"
      "p = configparser.RawConfigParser(strict=False); p.optionxform = str\n"
      "p.read(sys.argv[1])\n"
      "s = sys.argv[2]\n"
      "if not p.has_section(s): print(\"none\"); sys.exit()\n"
      "v = urllib.parse.unquote(p.get(s, \"value\", fallback=\"-\"))\n"
      "d = p.get(s, \"effective date\", fallback=None)\n"
      "d = d and urllib.parse.unquote(d)\n"
      "print(v + \"|\" + (str(int(email.utils.parsedate_to_datetime(d).timestamp())) if d else \"-\"))\n"
      "' '" + settingsFile + "' 'Software\\Vantor\\MastrelClient\\Settings\\" + key + "\\" + name + "'");
}

}  // namespace TestPeer
