// The installation identity files under a private root: their modes, their text, and the
// identity number read back from their modification times through stat.
#include <gtest/gtest.h>

#include <regex>

#include "crypto/client/identity_files.h"
#include "crypto/client/tests/client_test_support.h"
#include "platform/files/file_error.h"

using namespace ClientTest;

namespace {

const char* kNames[4] = {"TVKShared.id", "TVKLib.id", "TVKDeploy.id", "TVKComm.id"};

// The number the four files' modification times give, by stat.
std::string NumberByStat(const TempRoot& root) {
  std::uint32_t number = 0;
  for (const char* name : kNames) number = (number << 8) | (std::stoul(Stat("%Y", root.CommonFile(name))) & 0xFF);
  return std::to_string(number);
}

TEST(IdentityFiles, FirstUseWritesFourOwnerOnlyFilesAndTheNumberComesFromTheirTimes) {
  TempRoot root;
  const long before = static_cast<long>(std::time(nullptr));
  const std::string number = IdentityNumberText();
  const long after = static_cast<long>(std::time(nullptr));
  EXPECT_EQ(number, NumberByStat(root));
  EXPECT_EQ(Stat("%a", root.Common()), "500");
  for (const char* name : kNames) {
    const std::string file = root.CommonFile(name);
    EXPECT_EQ(Stat("%a", file), "400") << name;
    const long modified = std::stol(Stat("%Y", file));
    EXPECT_GE(modified, (before & ~0xFFL)) << name;
    EXPECT_LE(modified, (after & ~0xFFL) + 255) << name;
    const std::string text = ReadAll(file);
    EXPECT_TRUE(std::regex_match(text, std::regex("(/\\*[^\n]{67}\\*/\n){7}ID = (0|[1-9][0-9]{0,9})\n"))) << text;
  }
  // Nothing is written again: the same number, the same files.
  const std::string inode = Stat("%i %Y", root.CommonFile("TVKShared.id"));
  EXPECT_EQ(IdentityNumberText(), number);
  EXPECT_EQ(Stat("%i %Y", root.CommonFile("TVKShared.id")), inode);
}

TEST(IdentityFiles, EachFileGivesOneByteOfTheNumber) {
  TempRoot root;
  IdentityNumberText();
  const struct {
    int file;
    int low;
  } cases[] = {{2, 0x7F}, {1, 0xA5}, {4, 0x00}, {3, 0xFF}};
  for (const auto& c : cases) {
    const long base = 1'700'000'000L & ~0xFFL;
    TestPeer::Run("touch -m -d @" + std::to_string(base + c.low) + " '" + root.CommonFile(kNames[c.file - 1]) + "'");
    const std::uint32_t number = static_cast<std::uint32_t>(std::stoul(IdentityNumberText()));
    EXPECT_EQ((number >> (8 * (4 - c.file))) & 0xFF, static_cast<std::uint32_t>(c.low)) << c.file;
    EXPECT_EQ(std::to_string(number), NumberByStat(root));
  }
}

// Files kept from before stay: only the missing ones are written.
TEST(IdentityFiles, AMissingLastFileWritesOnlyTheMissingOnes) {
  TempRoot root;
  IdentityNumberText();
  TestPeer::Run("chmod u+w '" + root.Common() + "' && rm -f '" + root.CommonFile("TVKComm.id") + "' '" +
                root.CommonFile("TVKLib.id") + "'");
  const std::string kept = Stat("%i %Y", root.CommonFile("TVKShared.id")) + Stat("%i %Y", root.CommonFile("TVKDeploy.id"));
  const std::string number = IdentityNumberText();
  EXPECT_EQ(number, NumberByStat(root));
  EXPECT_EQ(Stat("%i %Y", root.CommonFile("TVKShared.id")) + Stat("%i %Y", root.CommonFile("TVKDeploy.id")), kept);
  EXPECT_EQ(Stat("%a", root.CommonFile("TVKLib.id")), "400");
  EXPECT_EQ(Stat("%a", root.Common()), "500");
}

TEST(IdentityFiles, ModesAreRestoredAndMissingFilesSkipped) {
  TempRoot root;
  RestrictIdentityFileModes();  // no folder: nothing happens, nothing is made
  EXPECT_EQ(Stat("%a", root.Common()), "");
  IdentityNumberText();
  TestPeer::Run("chmod 0777 '" + root.Common() + "' && chmod 0666 '" + root.CommonFile("TVKShared.id") + "' && rm '" +
                root.CommonFile("TVKLib.id") + "'");
  RestrictIdentityFileModes();
  EXPECT_EQ(Stat("%a", root.Common()), "500");
  EXPECT_EQ(Stat("%a", root.CommonFile("TVKShared.id")), "400");
  EXPECT_EQ(Stat("%a", root.CommonFile(".IDAccess.write")), "600");
  EXPECT_THROW(IdentityFileByte(FileLocation(root.CommonFile("TVKLib.id"))), FileIOError);
  EXPECT_THROW(IdentityNumberText(), FileIOError);
}

TEST(IdentityFiles, FixedTextIsThirtySixCharactersEveryTime) {
  const std::string text = FixedIdentityText();
  EXPECT_EQ(text.size(), 36u);
  EXPECT_EQ(FixedIdentityText(), text);
  EXPECT_EQ(std::string(ClientComponentName().View()), "Client");
}

}  // namespace
