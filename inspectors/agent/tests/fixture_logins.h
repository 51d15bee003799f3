// A fixture root for the login-record tests: a utmp file that utmpdump makes from its text
// form, under a root of its own for as long as the object lives: the inspected process facts
// read that root, and TVK_ROOT maps the other fixed paths (the X display) into it.
#pragma once

#include <utmp.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "data/system/tests/scratch_tree.h"
#include "inspectors/general/process_record.h"
#include "platform/sys/process_facts.h"
#include "testsupport/peer.h"

// A utmp file made by utmpdump from its text form, under a root of its own for one test.
class FixtureLogins {
 public:
  const ScratchTree& Tree() const { return tree_; }
  explicit FixtureLogins(const std::string& dump) {
    tree_.Folder("var/run");
    const std::string text = tree_.Write("utmp.txt", dump);
    const std::string file = tree_.At("var/run/utmp");
    TestPeer::Run("utmpdump -r -o '" + file + "' '" + text + "' 2>/dev/null");
    UnpadIds(file);
    // The local users of the fixture root.
    tree_.Write("etc/passwd", "root:x:0:0:root:/root:/bin/sh\n");
    const char* old = std::getenv("TVK_ROOT");
    if (old) saved_ = old;
    hadRoot_ = old != nullptr;
    ::setenv("TVK_ROOT", tree_.Path().c_str(), 1);
  }
  ~FixtureLogins() {
    if (hadRoot_) {
      ::setenv("TVK_ROOT", saved_.c_str(), 1);
    } else {
      ::unsetenv("TVK_ROOT");
    }
  }

 private:
  static void UnpadIds(const std::string& file) {
    std::fstream records(file, std::ios::in | std::ios::out | std::ios::binary);
    struct utmp record;
    for (std::streamoff at = 0; records.seekg(at) && records.read(reinterpret_cast<char*>(&record), sizeof record);
         at += sizeof record) {
      for (std::size_t i = sizeof record.ut_id; i > 0 && record.ut_id[i - 1] == ' '; --i) record.ut_id[i - 1] = 0;
      records.seekp(at);
      records.write(reinterpret_cast<const char*>(&record), sizeof record);
    }
  }

  ScratchTree tree_;
  std::string saved_;
  bool hadRoot_ = false;
  LinuxProcessFacts facts_{tree_.At("")};
  ProcessInspectors::ScopedInspectedProcessFacts scope_{facts_};
};

// One utmpdump line: type, pid, user, line, host; the record id is
// the line's last four bytes unless given.
// utmpdump reads only the widths it writes: the pid in five digits, the id in four bytes
// (FixtureLogins turns the id's padding back into the zero bytes a real record has).
inline std::string Login(int type, int pid, const std::string& user, const std::string& line, const std::string& host = "",
                         std::string id = "") {
  char pidText[16];
  std::snprintf(pidText, sizeof pidText, "%05d", pid);
  if (id.empty()) id = line.substr(line.size() > 4 ? line.size() - 4 : 0);
  id.resize(4, ' ');
  return "[" + std::to_string(type) + "] [" + pidText + "] [" + id + "] [" + user + "] [" + line + "] [" + host +
         "] [0.0.0.0        ] [2024-01-01T00:00:00,000000+00:00]\n";
}

