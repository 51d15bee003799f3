// What a root program is handed of the console user's X session: a display of this computer
// and a private copy of an authority file that is the user's own regular file, or nothing and
// the reason. The session is a fixture /proc tree of nobody's processes; the files are real.
#include "uichannel/transport/x_session_for_root.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data/system/tests/scratch_tree.h"
#include "platform/files/storage_locations.h"
#include "uichannel/transport/tests/proc_tree_fixture.h"

namespace {

TEST(LocalDisplayName, OnlyTheLocalSocketFormsCount) {
  const struct {
    const char* display;
    bool local;
  } cases[] = {
      {":0", true},           {":0.0", true},        {":12.3", true},          {"unix:0", true},
      {"unix:7.1", true},     {"", false},           {":", false},             {":x", false},
      {":0.", false},         {":0.0.0", false},     {"localhost:0", false},   {"127.0.0.1:0", false},
      {"host.example:10.0", false}, {"[::1]:0", false}, {"/tmp/.X11-unix/X0", false}, {"unix/:0", false},
      {"0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsLocalDisplayName(c.display), c.local) << c.display;
}

struct RootCase {
  const char* name;
  // The session's login (nobody's) and, when not empty, a child of root's in the session.
  std::vector<std::string> login;
  std::vector<std::string> rootChild;
  // "" when handed; otherwise the reason, with ROOT for the scratch folder.
  std::string refusal;
};

class XSessionForRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::geteuid(), 0u) << "reading as the console user needs root";
    const struct passwd* entry = ::getpwnam("nobody");
    ASSERT_NE(entry, nullptr);
    user = *entry;
    ::chmod(files.Path().c_str(), 0755);
    Own(files.Write("own.Xauthority", "the user's cookies"));
    files.Write("root.Xauthority", "root's cookies");
    ::chmod(files.At("root.Xauthority").c_str(), 0644);
    files.Write("root-only.Xauthority", "root's secret cookies");
    ::chmod(files.At("root-only.Xauthority").c_str(), 0600);
    files.Link("link.Xauthority", files.At("own.Xauthority"));
    ::lchown(files.At("link.Xauthority").c_str(), user.pw_uid, user.pw_gid);
    // The agent's storage folder: the copy is its own, made through its row.
    files.Folder("agent/__TVKData/__Global");
    StorageLocations::SetStorageLocation(FileLocation(files.At("agent")));
  }
  void Own(const std::string& path) const {
    ::chown(path.c_str(), user.pw_uid, user.pw_gid);
    ::chmod(path.c_str(), 0600);
  }
  std::string Copy() const { return files.At("agent/__TVKData/__Global/ConsoleSession.Xauthority"); }

  struct passwd user {};
  ScratchTree files;
  ProcTree proc;
};

TEST_F(XSessionForRoot, HandsOnlyALocalDisplayAndACopyOfTheUsersOwnAuthorityFile) {
  const std::string own = "XAUTHORITY=" + files.At("own.Xauthority");
  const RootCase cases[] = {
      {"TheUsersOwnFileAndLocalDisplay", {"DISPLAY=:7", own, "XAUTHLOCALHOSTNAME=desk"}, {}, ""},
      {"TheLocalSocketNamed", {"DISPLAY=unix:7.1", own}, {}, ""},
      {"ATcpDisplay", {"DISPLAY=127.0.0.1:0", own}, {}, "its display '127.0.0.1:0' is not one of this computer"},
      {"AForwardedDisplay",
       {"DISPLAY=localhost:10.0", own},
       {},
       "its display 'localhost:10.0' is not one of this computer"},
      {"ARootOwnedFile",
       {"DISPLAY=:7", "XAUTHORITY=" + files.At("root.Xauthority")},
       {},
       "its authority file 'ROOT/root.Xauthority' is not the user's own file"},
      {"ARootOnlyFile",
       {"DISPLAY=:7", "XAUTHORITY=" + files.At("root-only.Xauthority")},
       {},
       "its authority file 'ROOT/root-only.Xauthority' is not the user's own file"},
      {"ALink",
       {"DISPLAY=:7", "XAUTHORITY=" + files.At("link.Xauthority")},
       {},
       "its authority file 'ROOT/link.Xauthority' is a symbolic link"},
      {"ARelativePath",
       {"DISPLAY=:7", "XAUTHORITY=own.Xauthority"},
       {},
       "its authority file 'own.Xauthority' is not an absolute path"},
      // The user's values reach root's log escaped and cut, each on the refusal's one line.
      {"ADisplayWithALineBreak",
       {"DISPLAY=:7\nAt 09:09:09 +0000 - FORGED", own},
       {},
       "its display ':7\\nAt 09:09:09 +0000 - FORGED' is not one of this computer"},
      {"ALongDisplay",
       {"DISPLAY=:7" + std::string(2000, 'x'), own},
       {},
       "its display ':7" + std::string(1022, 'x') + " ... (2002 bytes)' is not one of this computer"},
      {"AnAuthorityPathWithALineBreak",
       {"DISPLAY=:7", "XAUTHORITY=" + files.At("none\nFORGED")},
       {},
       "its authority file 'ROOT/none\\nFORGED' cannot be read by the user (No such file or directory)"},
      {"ARelativePathWithAnEscape",
       {"DISPLAY=:7", "XAUTHORITY=own\x1b[2J"},
       {},
       "its authority file 'own\\x1b[2J' is not an absolute path"},
      // The host name the user's cookies are filed under is one.
      {"AHostNameWithALineBreak",
       {"DISPLAY=:7", own, "XAUTHLOCALHOSTNAME=desk\nAt 09:09:09 +0000 - FORGED"},
       {},
       "its local host name 'desk\\nAt 09:09:09 +0000 - FORGED' is not a host name"},
      {"AHostNameWithABlank", {"DISPLAY=:7", own, "XAUTHLOCALHOSTNAME=desk top"}, {},
       "its local host name 'desk top' is not a host name"},
      {"AnEmptyHostName", {"DISPLAY=:7", own, "XAUTHLOCALHOSTNAME="}, {}, "its local host name '' is not a host name"},
      {"AQualifiedHostName", {"DISPLAY=:7", own, "XAUTHLOCALHOSTNAME=desk-2.example_net"}, {}, ""},
      // A root process of the session names root's file: it is not the user's and is not read.
      {"ARootProcessOfTheSession",
       {"DISPLAY=:7"},
       {"XAUTHORITY=" + files.At("root-only.Xauthority")},
       "its authority file '" + std::string(user.pw_dir) +
           "/.Xauthority' cannot be read by the user (No such file or directory)"},
  };
  for (const RootCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(Copy());
    proc.Clear();
    proc.Process(100, 1, user.pw_uid, c.login);
    if (!c.rootChild.empty()) proc.Process(150, 100, 0, c.rootChild);
    const RootXSession session =
        XSessionForRootProgram(100, user, FileLocation(Copy()), LinuxProcessFacts(proc.Path()));
    std::string refusal = c.refusal;
    for (std::size_t at; (at = refusal.find("ROOT")) != std::string::npos;) refusal.replace(at, 4, files.Path());
    EXPECT_EQ(session.refusal, refusal);
    EXPECT_EQ(session.handed, refusal.empty());
    if (!session.handed) {
      EXPECT_FALSE(std::filesystem::exists(Copy()));
      continue;
    }
    // The copy is the agent's own, readable by root alone, and holds the user's bytes.
    EXPECT_EQ(session.values.xauthority, Copy());
    EXPECT_EQ(ScratchTree::Contents(Copy()), "the user's cookies");
    struct stat copied;
    ASSERT_EQ(::lstat(Copy().c_str(), &copied), 0);
    EXPECT_TRUE(S_ISREG(copied.st_mode));
    EXPECT_EQ(copied.st_uid, 0u);
    EXPECT_EQ(copied.st_mode & 07777, 0600u);
    EXPECT_EQ(session.values.display, c.login[0].substr(8));
    EXPECT_EQ(session.values.xauthLocalHostname, c.login.size() > 2 ? c.login[2].substr(19) : "localhost");
  }
}

}  // namespace
