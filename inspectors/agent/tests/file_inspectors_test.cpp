// The file-status, symbolic-link and special-file families on one fixture folder (a file, a
// folder, links, a dangling link, a fifo, a socket, /dev/null), every property compared with
// what stat, stat -L and readlink say of the same objects.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

#include "data/system/tests/scratch_tree.h"
#include "inspectors/agent/folder_entry_list.h"
#include "relevance/engine/compiled_guard.h"
#include "relevance/engine/inspector_defined_error.h"
#include "relevance/types/tests/evaluation_support.h"
#include "testsupport/peer.h"

namespace {

// Builds filesystem objects of several kinds, asks for their properties by expression, and holds
// the answers against command output that Fields has split up. Tests on FileFixture get a fresh
// tree from SetUp, whose socket stays open until TearDown; the plain tests prepare their own
// objects. The two FolderEntryLists tests use no expression for the walk but call Start themselves
// and then AtEnd or Value. Changing owners to a foreign id and making device nodes need root
// rights, so a run without them stops at those assertions.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }
std::string Answer(const std::string& text) {
  const std::string out = Evaluate(text);
  // Drops the type before the first ": ", so "integer: 5" becomes "5" and "Error: X" becomes "X".
  // An empty list prints "string:" without a blank and comes back unchanged.
  const std::size_t colon = out.find(": ");
  return colon == std::string::npos ? out : out.substr(colon + 2);
}
// Splits at white space, so a name containing a blank becomes two fields; callers check the count
// or read from the end.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string f; in >> f;) fields.push_back(f);
  return fields;
}
// A user and group id that neither database knows.
unsigned UnmappedId() {
  // One number has to be free in both databases, because the test uses it as user and as group.
  // getent prints nothing for an unknown id, and the loop ends at the first number for which both
  // outputs are empty.
  for (unsigned id = 54321;; ++id) {
    const std::string n = std::to_string(id);
    if (TestPeer::Run("getent passwd " + n).empty() && TestPeer::Run("getent group " + n).empty()) return id;
  }
}

class FileFixture : public testing::Test {
 protected:
  void SetUp() override {
    tree.Write("file", "hello");
    tree.Folder("dir");
    tree.Link("link", tree.At("file"));
    tree.Link("dangling", tree.At("missing"));
    tree.Link("null", "/dev/null");
    // This target is relative and is resolved from the folder of the link, not from the working
    // directory of the test; the other links hold absolute paths.
    tree.Link("fifolink", "fifo");
    ASSERT_EQ(::mkfifo(tree.At("fifo").c_str(), 0640), 0);
    socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The structure starts out zeroed and the last byte is never written, so the path stays
    // terminated. A path too long for sun_path would be cut and the socket file made under another
    // name.
    std::strncpy(address.sun_path, tree.At("sock").c_str(), sizeof address.sun_path - 1);
    // bind is what makes the socket file appear in the folder; nothing has to listen on it.
    ASSERT_EQ(::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  void TearDown() override { ::close(socketFd); }
  std::string At(const std::string& name) const { return Quoted(tree.At(name)); }
  std::string Folder() const { return "folder " + Quoted(tree.Path()); }

  ScratchTree tree;
  int socketFd = -1;
};

// The status properties of an object against `stat` of a path (with -L for followed status).
void ExpectStatusOf(const std::string& object, const std::string& statCommand) {
  // Ten fields are expected: mode, user id, group id, user name, group name, link count,
  // modification time, size and two device numbers. The last three are not compared here but are
  // part of the count. A user or group name with a blank would break it.
  const std::vector<std::string> s = Fields(TestPeer::Run(statCommand));
  ASSERT_EQ(s.size(), 10u) << statCommand;
  const std::string of = " of " + object;
  // Both modes are read as octal numbers, so a leading zero in one of the texts makes no
  // difference.
  EXPECT_EQ(std::stoi(Answer("(mode" + of + ") as octal string"), nullptr, 8), std::stoi(s[0], nullptr, 8)) << object;
  EXPECT_EQ(Answer("uid" + of), s[1]) << object;
  EXPECT_EQ(Answer("gid" + of), s[2]) << object;
  // stat prints UNKNOWN for an id without a name, and there is then no name to compare with.
  if (s[3] != "UNKNOWN") {
    EXPECT_EQ(Answer("user name" + of), s[3]) << object;
  }
  if (s[4] != "UNKNOWN") {
    EXPECT_EQ(Answer("group name" + of), s[4]) << object;
  }
  EXPECT_EQ(Answer("link count" + of), s[5]) << object;
  // Subtracting the start of 1970 gives an interval, and dividing it by one second gives the whole
  // number that %Y prints.
  EXPECT_EQ(Answer("(modification time" + of + " - \"Thu, 01 Jan 1970 00:00:00 +0000\" as time) / second"), s[6])
      << object;
}

TEST_F(FileFixture, StatusOfEveryKindIsWhatStatSays) {
  // With -L stat reports on the target, which is what the rows that go through a link need.
  const std::string stat = "stat -L -c '%a %u %g %U %G %h %Y %s %t %T' ";
  struct Row {
    std::string object, path;
  } rows[] = {
      {"file " + At("file"), tree.At("file")},
      {"folder " + At("dir"), tree.At("dir")},
      {"fifo file " + At("fifo"), tree.At("fifo")},
      {"socket file " + At("sock"), tree.At("sock")},
      {"device file \"/dev/null\"", "/dev/null"},
      // Through a link: the target's status.
      {"file (symlink " + At("link") + ")", tree.At("link")},
      {"device file " + At("null"), tree.At("null")},
      {"fifo file (symlink " + At("fifolink") + ")", tree.At("fifolink")},
  };
  for (const Row& row : rows) ExpectStatusOf(row.object, stat + row.path);
  EXPECT_EQ(Answer("(modification time of file " + At("file") + ") = (modification time of file (symlink " +
                   At("link") + "))"),
            "True");
}

TEST_F(FileFixture, LinksTellTheirOwnStatusAndText) {
  // Dates apart, the target's after 2038: the link's values are its own.
  ASSERT_EQ(TestPeer::Run("touch -d 2040-01-01 " + tree.At("file") + " && touch -h -d 2001-02-03 " +
                          tree.At("link") + " && echo ok"),
            "ok\n");
  for (const char* name : {"link", "dangling", "null", "fifolink"}) {
    const std::string link = "symlink " + At(name);
    // No -L here: stat describes the link itself, and that works for the dangling one too.
    const std::vector<std::string> s = Fields(TestPeer::Run("stat -c '%a %u %g %U %G %h %Y %s %t %T' " + tree.At(name)));
    ASSERT_EQ(s.size(), 10u);
    EXPECT_EQ(Answer("uid of " + link), s[1]);
    EXPECT_EQ(Answer("gid of " + link), s[2]);
    EXPECT_EQ(Answer("user name of " + link), s[3]);
    EXPECT_EQ(Answer("group name of " + link), s[4]);
    EXPECT_EQ(Answer("link count of " + link), s[5]);
    EXPECT_EQ(Answer("(modification time of " + link + " - \"Thu, 01 Jan 1970 00:00:00 +0000\" as time) / second"),
              s[6]);
    EXPECT_EQ(Answer("value of " + link), TestPeer::TrimTrailingNewlines(TestPeer::Run("readlink " + tree.At(name))));
    EXPECT_EQ(Answer("name of " + link), name);
    EXPECT_EQ(Answer("pathname of " + link), tree.At(name));
    EXPECT_EQ(Answer("location of " + link), tree.Path());
  }
  // touch reads a date without a zone as local time, so these three texts hold only where the
  // local zone is UTC.
  EXPECT_EQ(Answer("modification time of symlink " + At("link")), "Sat, 03 Feb 2001 00:00:00 +0000");
  EXPECT_EQ(Answer("modification time of file " + At("file")), "Sun, 01 Jan 2040 00:00:00 +0000");
  EXPECT_EQ(Answer("modification time of file (symlink " + At("link") + ")"), "Sun, 01 Jan 2040 00:00:00 +0000");
}

TEST_F(FileFixture, FindingAndFollowingLinks) {
  // A plain file is no symlink, but a dangling link is one, although no file is found through it.
  // Turning a link into a file keeps the path of the link, not that of the target, which is why
  // its name is still "link" and why it can be turned back into a symlink.
  CheckAnswers({
      {"symlink " + At("file"), "Error: ArgumentDoesNotExist"},
      {"exists symlink " + At("file"), "boolean: False"},
      {"exists symlink " + At("nothing"), "boolean: False"},
      {"exists symlink \"\"", "boolean: False"},
      {"value of symlink " + At("dangling"), "string: " + tree.At("missing")},
      {"value accessible of symlink " + At("dangling"), "boolean: False"},
      {"value accessible of symlink " + At("link"), "boolean: True"},
      {"exists file (symlink " + At("dangling") + ")", "boolean: False"},
      {"exists folder (symlink " + At("link") + ")", "boolean: False"},
      {"pathname of (symlink " + At("link") + " as file)", "string: " + tree.At("link")},
      {"name of symlink \"link\" of " + Folder(), "string: link"},
      {"name of symlink (" + At("link") + " as binary_string)", "string: link"},
      {"name of symlink (\"link\" as binary_string) of " + Folder(), "string: link"},
      {"name of symlink " + At("link") + " of (encoding \"UTF-8\")", "string: link"},
      {"name of symlink (file (symlink " + At("link") + "))", "string: link"},
      {"name of symlink (symlink " + At("link") + ")", "string: link"},
      {"name of (file (symlink " + At("link") + ") as symlink)", "string: link"},
      {"(symlink " + At("link") + ") as string", "string: " + tree.At("link")},
      {"pathname of parent folder of symlink " + At("link"), "string: " + tree.Path()},
      {"names of symlinks of " + Folder(), "string: dangling; fifolink; link; null"},
      {"names of symlinks of folder " + At("dir"), "string:"},
  });
  // The ancestors run up to the root, as the folder's parents do.
  std::string parents;
  // Walks up one folder at a time. For "/tmp" the last slash is at 0, and the maximum with 1 keeps
  // "/" instead of an empty text, which would never end the loop. The root itself is added in the
  // comparison below.
  for (std::string p = tree.Path(); p != "/"; p = p.substr(0, std::max<std::size_t>(p.rfind('/'), 1)))
    parents += p + "; ";
  EXPECT_EQ(Answer("pathnames of ancestors of symlink " + At("link")), parents + "/");
}

TEST_F(FileFixture, LinkToALinkGivesTheLastTargetButTheFirstText) {
  // Makes chain point to link, which points to file. The value is the text of the first step
  // alone, while the status comes from the end of the chain.
  tree.Link("chain", tree.At("link"));
  EXPECT_EQ(Answer("value of symlink " + At("chain")), tree.At("link"));
  EXPECT_EQ(Answer("(modification time of it, user name of it) of file (symlink " + At("chain") + ")"),
            Answer("(modification time of it, user name of it) of file " + At("file")));
}

TEST(SymlinkValues, LongTargetsAndByteNames) {
  ScratchTree tree;
  // The target need not exist for a link to hold its text. Of its 1500 letters the value gives the
  // first 1023.
  const std::string target(1500, 'x');
  tree.Link("long", target);
  EXPECT_EQ(Answer("value of symlink " + Quoted(tree.At("long"))), target.substr(0, 1023));
  tree.Link("bad\xff", "file");
  // A string constant here is text, so the name is put together as bytes: the path up to "bad"
  // becomes a binary_string and byte 255 is added to it.
  const std::string bytes = "((" + Quoted(tree.At("bad")) + " as binary_string) & byte 255)";
  const std::string hex = TestPeer::Hex(tree.At("bad\xff"));
  EXPECT_EQ(Evaluate("value of symlink " + bytes), "string: file");
  EXPECT_EQ(Evaluate("(symlink " + bytes + ") as binary_string"), "binary_string: " + hex);
  // The last component is no text, so pathname and name fail, while the value and the location are
  // text and still answer.
  EXPECT_EQ(Evaluate("pathname of symlink " + bytes), "Error: UnrepresentableBinaryStringU8");
  EXPECT_EQ(Evaluate("name of symlink " + bytes), "Error: UnrepresentableBinaryStringU8");
  EXPECT_EQ(Evaluate("location of symlink " + bytes), "string: " + tree.Path());
  // A link inside a folder named by bytes that are no text shows no text for its folder.
  tree.Folder("sub\xfe");
  tree.Link("sub\xfe/l", "x");
  // Here byte 254 is in the folder's name, so the location is what fails, while the link's value
  // can still be read.
  const std::string inner = "((" + Quoted(tree.At("sub")) + " as binary_string) & byte 254 & (\"/l\" as binary_string))";
  EXPECT_EQ(Evaluate("value of symlink " + inner), "string: x");
  EXPECT_EQ(Evaluate("location of symlink " + inner), "Error: UnrepresentableBinaryStringU8");
}

// Accepts whatever status an entry has, so the two tests below see how the list itself behaves and
// not a filter's choice.
bool AnyStatus(const FileStatus&) { return true; }
filesystem_object ObjectOf(const FileEntry& entry) { return filesystem_object(entry.location); }
using EveryEntry = FolderEntryList<filesystem_object, AnyStatus, ObjectOf, true>;

TEST(FolderEntryLists, AFolderRemovedAfterItsValueWasMadeListsNothing) {
  // Held by pointer so that the tree can be destroyed in the middle of the test, after the folder
  // value was made from its path.
  auto tree = std::make_unique<ScratchTree>();
  tree->Link("l", "x");
  folder made{filesystem_object(FileLocation(tree->Path()))};
  tree.reset();
  UnixPlatform::FileLoop walk;
  EveryEntry::Start(walk, nullptr, &made);
  // A folder that can no longer be read gives a list that is at its end right after Start, not an
  // exception.
  EXPECT_TRUE(EveryEntry::AtEnd(walk));
}

TEST(FolderEntryLists, AnEntryThatChangesBeforeItIsMadeEndsTheList) {
  ScratchTree tree;
  tree.Write("a", "1");
  tree.Write("b", "2");
  tree.Write("c", "3");
  folder made{filesystem_object(FileLocation(tree.Path()))};
  UnixPlatform::FileLoop walk;
  EveryEntry::Start(walk, nullptr, &made);
  // Raw storage with the right size and alignment: Value builds the object in place and returns 1.
  alignas(filesystem_object) unsigned char cell[sizeof(filesystem_object)];
  ASSERT_EQ(EveryEntry::Value(cell, walk, nullptr, &made), 1);
  auto* first = reinterpret_cast<filesystem_object*>(cell);
  EXPECT_EQ(first->Location().Name().text, "a");
  // The cell does not destroy its content, so this must happen by hand before the storage is used
  // again.
  first->~filesystem_object();
  // "b" is the loaded entry now; gone before it is made, it ends the list without an error.
  std::remove(tree.At("b").c_str());
  // Nothing is built in the cell when Value throws, so no destructor call follows.
  EXPECT_THROW(EveryEntry::Value(cell, walk, nullptr, &made), NoSuchObject);
}

TEST_F(FileFixture, PermissionBitsAndMasks) {
  struct Row {
    mode_t mode;
    // Mode 0754 reads as rwx, r-x, r--, hence TTT TFT TFF. Index 9 is the blank in the text and
    // matches the null in names, which the loop skips. The masks show just the three permission
    // digits: 04755 gives 7, 5, 5, and the setuid bit shows only in its own property.
    const char* bits;  // user r w x, group r w x, other r w x, setuid, setgid
    const char* masks;
  } rows[] = {
      {0754, "TTTTFTTFF FF", "7, 5, 4"},
      {04755, "TTTTFTTFT TF", "7, 5, 5"},
      {02070, "FFFTTTFFF FT", "0, 7, 0"},
      {0000, "FFFFFFFFF FF", "0, 0, 0"},
  };
  const char* names[] = {"user read", "user write", "user execute", "group read", "group write", "group execute",
                         "other read", "other write", "other execute", nullptr, "setuid", "setgid"};
  for (const Row& row : rows) {
    // chmod sets the bits directly, without the umask. Even mode 0000 can be asked about, because
    // reading the status of a file needs no permission on the file itself.
    ASSERT_EQ(::chmod(tree.At("file").c_str(), row.mode), 0);
    for (int i = 0; i < 12; ++i) {
      if (!names[i]) continue;
      EXPECT_EQ(Answer(std::string(names[i]) + " of file " + At("file")), row.bits[i] == 'T' ? "True" : "False")
          << names[i] << " of " << std::oct << row.mode;
    }
    EXPECT_EQ(Answer("(user mask of it, group mask of it, other mask of it) of file " + At("file")), row.masks);
    EXPECT_EQ(Answer("has extended acl of file " + At("file")), "False");
  }
}

TEST_F(FileFixture, UnknownOwnersAndGroups) {
  const unsigned id = UnmappedId();
  ASSERT_EQ(::chown(tree.At("file").c_str(), id, id), 0);
  // lchown changes the link itself; chown would follow it to the file and leave the link's own ids
  // as they were.
  ASSERT_EQ(::lchown(tree.At("link").c_str(), id, id), 0);
  const std::string file = "file " + At("file");
  EXPECT_EQ(Answer("uid of " + file), std::to_string(id));
  EXPECT_EQ(Answer("gid of " + file), std::to_string(id));
  // The ids still answer when no name belongs to them. The missing user name is a missing object,
  // while the missing group name has an error of its own with a message.
  EXPECT_EQ(Evaluate("user name of " + file), "Error: ArgumentDoesNotExist");
  // The group's failure names the file by its last component.
  EXPECT_EQ(Evaluate("group name of " + file), "Error: UnixGroupOfFileError");
  EXPECT_EQ(FailureText("group name of " + file), "No group found for file");
  // A link's own names fail as missing objects.
  EXPECT_EQ(Answer("uid of symlink " + At("link")), std::to_string(id));
  EXPECT_EQ(Evaluate("user name of symlink " + At("link")), "Error: ArgumentDoesNotExist");
  EXPECT_EQ(Evaluate("group name of symlink " + At("link")), "Error: ArgumentDoesNotExist");
}

TEST_F(FileFixture, SpecialFilesByKind) {
  // The kind is judged after following links, so fifolink counts among the fifo files and null
  // among the device files, each under its own name. The wrong kind, a dangling link and an empty
  // path all give no object. In the last row, dropping the 5 characters of "/tmp/" leaves the
  // folder's name, so the tree must lie directly under /tmp.
  CheckAnswers({
      {"names of fifo files of " + Folder(), "string: fifo; fifolink"},
      {"names of socket files of " + Folder(), "string: sock"},
      {"names of device files of " + Folder(), "string: null"},
      {"names of device files of folder " + At("dir"), "string:"},
      {"exists device file " + At("file"), "boolean: False"},
      {"exists fifo file " + At("sock"), "boolean: False"},
      {"exists socket file " + At("fifo"), "boolean: False"},
      {"exists device file " + At("dangling"), "boolean: False"},
      {"exists fifo file \"\"", "boolean: False"},
      {"exists (file " + At("file") + ") as device file", "boolean: False"},
      {"exists socket file (folder " + At("dir") + ")", "boolean: False"},
      {"name of fifo file \"fifo\" of " + Folder(), "string: fifo"},
      {"name of ((symlink " + At("fifolink") + ") as fifo file)", "string: fifolink"},
      {"name of socket file (symlink " + At("sock") + ")", "Error: ArgumentDoesNotExist"},
      {"device type of device file \"/dev/null\"", "string: char"},
      {"name of parent folder of fifo file " + At("fifo"), "string: " + tree.At("").substr(5)},
  });
}

TEST(DeviceFiles, NumbersAreWhatStatSays) {
  std::vector<std::string> devices = {"/dev/null", "/dev/zero", "/dev/tty"};
  // The machine may have no block device under /dev; the test then covers the character devices
  // alone.
  const std::string block = TestPeer::TrimTrailingNewlines(TestPeer::Run("find /dev -maxdepth 1 -type b | head -1"));
  if (!block.empty()) devices.push_back(block);
  for (const std::string& path : devices) {
    const std::vector<std::string> s = Fields(TestPeer::Run("stat -c '%F %t %T' " + path));
    // The kind is several words long, such as "character special file", so its length varies. The
    // first word decides the type and the numbers are taken from the end.
    ASSERT_GE(s.size(), 3u);
    const std::string device = "device file " + Quoted(path);
    EXPECT_EQ(Answer("device type of " + device), s[0] == "block" ? "block" : "char") << path;
    // stat prints these numbers in hexadecimal, hence base 16, and the mask applies the same cut
    // as the property.
    EXPECT_EQ(Answer("major of " + device), std::to_string(std::stoul(s[s.size() - 2], nullptr, 16) & 0x7F)) << path;
    EXPECT_EQ(Answer("minor of " + device), std::to_string(std::stoul(s[s.size() - 1], nullptr, 16) & 0xFF)) << path;
  }
}

// Only seven bits of the major number and eight of the minor are told, however wide the
// device's numbers are.
TEST(DeviceFiles, NumbersKeepTheNarrowBitsOnly) {
  struct Case {
    unsigned major, minor;
    mode_t kind;
    const char* type;
    std::int64_t toldMajor, toldMinor;
  };
  // 127 and 255 are the largest numbers that pass unchanged; 128 and 256 both wrap to 0. From 300
  // the low seven bits leave 44, and from 70000 the low eight bits leave 112.
  const Case cases[] = {
      {1, 3, S_IFCHR, "char", 1, 3},
      {127, 255, S_IFBLK, "block", 127, 255},
      {128, 256, S_IFCHR, "char", 0, 0},
      {300, 70000, S_IFCHR, "char", 300 & 0x7F, 70000 & 0xFF},
      {4095, 1048575, S_IFBLK, "block", 0x7F, 0xFF},
  };
  ScratchTree tree;
  for (const Case& c : cases) {
    const std::string path = tree.At(std::to_string(c.major) + "-" + std::to_string(c.minor));
    // The numbers need no driver behind them, since making a node and reading its status do not
    // open the device.
    ASSERT_EQ(::mknod(path.c_str(), c.kind | 0600, makedev(c.major, c.minor)), 0) << std::strerror(errno);
    const std::string device = "device file " + Quoted(path);
    EXPECT_EQ(Answer("device type of " + device), c.type) << path;
    EXPECT_EQ(Answer("major of " + device), std::to_string(c.toldMajor)) << path;
    EXPECT_EQ(Answer("minor of " + device), std::to_string(c.toldMinor)) << path;
  }
}

}  // namespace
