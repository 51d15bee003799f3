// Mount tables from fixture files, and the filesystems of this machine against stat -f and
// findmnt.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "data/system/tests/scratch_tree.h"
#include "platform/sys/mount_table.h"
#include "relevance/types/tests/evaluation_support.h"
#include "testsupport/peer.h"

namespace {

// Parsing and path lookup are tested on mount tables written into a scratch folder, and queries
// about live filesystems are compared with stat, findmnt and blkid. Answer runs a query and cuts
// everything through the first ": ", so "string: /" becomes "/" and an error is reduced to its
// name. Live queries look for the mount table under TVK_ROOT when that is set, so a link to the
// kernel's table is placed there, and it stays for later tests.
std::string Answer(const std::string& text) {
  const std::string out = Evaluate(text);
  const std::size_t colon = out.find(": ");
  return colon == std::string::npos ? out : out.substr(colon + 2);
}
// The machine's own mount table under the root in use: this binary's settings tests give the
// process a private root, where the table is looked for.
void RealMountTableUnderTheRootInUse() {
  // Without a private root there is nothing to link.
  const char* root = std::getenv("TVK_ROOT");
  if (!root || !*root) return;
  const std::string folder = std::string(root) + "/proc/self";
  std::filesystem::create_directories(folder);
  std::error_code ignored;
  // On a second call the link already exists and creation fails; the error code absorbs that,
  // where the overload without one would throw.
  std::filesystem::create_symlink("/proc/self/mounts", folder + "/mounts", ignored);
}
// Command output ends in a newline, which would spoil both the comparisons and the device name
// placed in a shell command. Text of nothing but blanks and newlines becomes empty.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

TEST(MountTable, ReadsLinesAndClassifiesTypes) {
  ScratchTree tree;
  const std::string table = tree.Write("mounts",
                                       "/dev/dsk/c0t0d0s0\t/\tufs\trw,intr\t1700000000\n"
                                       "/dev/x\t\tufs\trw\n"
                                       "srv:/home /home nfs4 rw 0 0\r\n"
                                       "srv:/x /x nfs rw 0 0\n"
                                       "auto /net autofs rw 0 0\n"
                                       "/dev/fd0 /mnt/f fd rw 0 0\n"
                                       "/dev/zz /mnt/z zz rw 0 0\n"
                                       "/dev/sr0 /media/cd hsfs ro 0 0\n"
                                       "/dev/sdb1 /media/with\\040blank vfat rw 0 0\n"
                                       "/dev/last /last ext4 rw 0 0");
  MountTable t;
  t.Load(table);
  // Ten lines give eight entries: the second, with two tabs in a row, and the last, which has no
  // line end, are left out. The line ending in CR LF is kept.
  ASSERT_EQ(t.entries.size(), 8u);
  EXPECT_EQ(t.entries[0].special, "/dev/dsk/c0t0d0s0");
  EXPECT_EQ(t.entries[0].mountPoint, "/");
  EXPECT_EQ(t.entries[0].options, "rw,intr");
  // The order follows the kept lines. The unknown type "zz" falls back to fixed, as do ufs and
  // vfat.
  const std::int32_t kinds[] = {DriveFixed, DriveRemote, DriveRemote, DriveAutofs,
                                DriveRemovable, DriveFixed, DriveCdrom, DriveFixed};
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(t.entries[i].kind, kinds[i]) << i;
  // The table writes a blank inside a path as the octal escape \040, which has to be decoded.
  EXPECT_EQ(t.entries[7].mountPoint, "/media/with blank");

  // A table that cannot be opened leaves the entries empty.
  MountTable missing;
  missing.Load(tree.At("none"));
  EXPECT_TRUE(missing.entries.empty());
}

TEST(MountTable, ForPathTakesTheLastEntryOnThePathsDeviceAndLeavesOtherRemotesAlone) {
  ScratchTree tree;
  // Two fixed entries on the scratch folder's device; a remote one that does not hold the
  // path and whose mount point does not exist, so examining it would drop nothing either.
  const std::string table = tree.Write("mounts", "first " + tree.At("") + " ext4 rw 0 0\n" + "second " + tree.At("") +
                                                     " ext4 ro 0 0\n" + "srv:/x /no/such/remote nfs rw 0 0\n");
  // The table file itself serves as the path asked about, since it lies on the scratch folder's
  // device. Both local entries name the same mount point, so only their order decides.
  const MountTableEntry e = MountTableEntry::ForPath(tree.At("mounts"), table);
  EXPECT_TRUE(e.found);
  EXPECT_EQ(e.special, "second");
  // A path that does not exist matches no entry, even though its folder is mounted.
  EXPECT_FALSE(MountTableEntry::ForPath(tree.At("nothing"), table).found);
}

TEST(MountTable, ForPathPrefersTheDeepestMountPointHoldingThePathOnItsDevice) {
  // Bind mounts share the device of the filesystem they show: a later entry whose mount point
  // does not hold the path must not take it over.
  ScratchTree tree;
  tree.Write("bound/file", "x");
  tree.Write("inner/file", "x");
  // All three mount points are plain folders on one device, so the device number alone cannot tell
  // them apart. "bind" comes last on purpose, to show that order does not outweigh holding the
  // path.
  const std::string table = tree.Write("mounts", "root " + tree.At("") + " ext4 rw 0 0\n" + "inner " +
                                                     tree.At("inner") + " ext4 rw 0 0\n" + "bind " +
                                                     tree.At("bound") + " ext4 rw 0 0\n");
  EXPECT_EQ(MountTableEntry::ForPath(tree.At("mounts"), table).special, "root");
  // Both "root" and "inner" hold this file, and the longer mount point wins.
  EXPECT_EQ(MountTableEntry::ForPath(tree.At("inner/file"), table).special, "inner");
  // A mount point counts as holding itself.
  EXPECT_EQ(MountTableEntry::ForPath(tree.At("bound"), table).special, "bind");
}

TEST(Filesystems, RootAgainstStatAndFindmnt) {
  RealMountTableUnderTheRootInUse();
  // stat reports %b in units of %S, so the total is their product: 1000 blocks of 4096 bytes would
  // be 4096000. %c is the total number of file nodes.
  const std::string blocks = Trimmed(TestPeer::Run("stat -f -c %b /"));
  const std::string fragment = Trimmed(TestPeer::Run("stat -f -c %S /"));
  const std::string files = Trimmed(TestPeer::Run("stat -f -c %c /"));
  EXPECT_EQ(Answer("block size of filesystem \"/\""), fragment);
  EXPECT_EQ(Answer("total space of filesystem \"/\""), std::to_string(std::stoll(blocks) * std::stoll(fragment)));
  EXPECT_EQ(Answer("file count of drive \"/\""), files);
  const std::string target = Trimmed(TestPeer::Run("findmnt -n -o TARGET -T /"));
  const std::string source = Trimmed(TestPeer::Run("findmnt -n -o SOURCE -T /"));
  const std::string fstype = Trimmed(TestPeer::Run("findmnt -n -o FSTYPE -T /"));
  EXPECT_EQ(Answer("name of filesystem \"/\""), target);
  EXPECT_EQ(Answer("fstype of filesystem \"/\""), fstype);
  EXPECT_EQ(Answer("device name of filesystem \"/\""), source);
  // This expects a machine whose root is on a local disk type or an unknown one; a root mounted
  // over NFS would be classed as remote.
  EXPECT_EQ(Answer("type of filesystem \"/\""), "DRIVE_FIXED");
  EXPECT_EQ(Answer("exists filesystem whose (name of it = \"/\")"), "True");
  EXPECT_EQ(Answer("filesystem \"/no/such/path\""), "ArgumentDoesNotExist");
  // The two shares need not add up to exactly 100, so only the upper bound is checked.
  EXPECT_EQ(Answer("free percent of filesystem \"/\" + used percent of filesystem \"/\" <= 100"), "True");
}

TEST(Filesystems, DanglingLinkHasNoFilesystemButALinkHasItsFolders) {
  RealMountTableUnderTheRootInUse();
  ScratchTree tree;
  tree.Link("dangling", tree.At("missing"));
  tree.Link("proc", "/proc/self");
  // The path is followed to its target, and a missing target means no filesystem.
  EXPECT_EQ(Answer("filesystem \"" + tree.At("dangling") + "\""), "ArgumentDoesNotExist");
  // Asked of the symlink object, the answer is the filesystem of the folder holding the link, not
  // the proc filesystem it points to.
  EXPECT_EQ(Answer("fstype of filesystem of symlink \"" + tree.At("proc") + "\" = fstype of filesystem \"" +
                   tree.At("") + "\""),
            "True");
}

// The tests run as the superuser here; a child without it is refused first.
TEST(Filesystems, UuidAgainstBlkid) {
  ASSERT_EQ(getuid(), 0u);
  const std::string source = Trimmed(TestPeer::Run("findmnt -n -o SOURCE -T /"));
  const std::string uuid = Trimmed(TestPeer::Run("blkid -s UUID -o value '" + source + "' 2>/dev/null"));
  // Where blkid prints nothing, for instance because the root's source is no block device, the
  // query must report a missing value instead of an empty string.
  EXPECT_EQ(Answer("uuid of filesystem \"/\""), uuid.empty() ? "ArgumentDoesNotExist" : uuid);
}

}  // namespace
