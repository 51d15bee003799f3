// The users of a root folder as evalq answers them: the logged-on users come from the root's
// login records and are looked up in the root's own password file, the one the local users
// list, never in the machine's.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "program_run.h"
#include "testsupport/peer.h"

namespace {

// One utmpdump line of a user login.
std::string UserLogin(int pid, const std::string& user, const std::string& line) {
  char pidText[16];
  std::snprintf(pidText, sizeof pidText, "%05d", pid);
  return "[7] [" + std::string(pidText) + "] [" + line.substr(line.size() - 1) + "   ] [" + user + "] [" + line +
         "] [] [0.0.0.0        ] [2024-01-01T00:00:00,000000+00:00]\n";
}

TEST(EvalqRootUsers, LoggedOnUsersAreLookedUpInTheRootsPasswordFile) {
  TemporaryFolder folder;
  const std::string root = folder.Path() + "/root";
  std::filesystem::create_directories(root + "/var/opt/TVKClient");
  std::filesystem::create_directories(root + "/var/run");
  std::filesystem::create_directories(root + "/etc");
  // "daemon" is a user of the machine, not of the root; "rootonly58x" the other way round.
  folder.Write("root/etc/passwd", "rootonly58x:x:4321:100:Root Only:/home/r:/bin/sh\nroot:x:0:0::/root:/bin/sh\n");
  const std::string dump = folder.Write("utmp.txt", UserLogin(100, "rootonly58x", "pts/1") +
                                                        UserLogin(101, "daemon", "pts/2") +
                                                        UserLogin(102, "ROOTONLY58X", "pts/3"));
  int status = -1;
  TestPeer::Run("utmpdump -r -o '" + root + "/var/run/utmp' '" + dump + "' 2>/dev/null", &status);
  ASSERT_EQ(status, 0);

  const std::string questions =
      "Q: (name of it, tty of it, id of it) of users\n"
      "Q: exists user \"daemon\"\n"
      "Q: (name of it, id of it) of local users\n"
      "Q: tty of local user \"rootonly58x\"\n";
  const ProgramResult result = RunEvalq({folder.Write("in.qna", questions)}, "", root, folder.Path());
  EXPECT_EQ(result.status, 0);
  // The name in capitals is no entry of the file: the lookup is exact, as the database's is.
  EXPECT_EQ(result.out,
            "Q: (name of it, tty of it, id of it) of users\nA: rootonly58x, pts/1, 4321\n\n"
            "Q: exists user \"daemon\"\nA: False\n\n"
            "Q: (name of it, id of it) of local users\nA: rootonly58x, 4321\nA: root, 0\n\n"
            "Q: tty of local user \"rootonly58x\"\nA: pts/1\n\n");
}

}  // namespace
