/*
 * Checks the omitted-file list against bytes that Python's struct module packs, so the expected
 * format does not come from the C++ code under test. The tests cover the saved bytes, foreign or
 * cut files, a needless write, and the services that tie a list to a load stamp. The fixture
 * empties one folder before each test; the last test works in its site's own folder instead.
 */
#include "sites/content/omitted_file_list.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "agent/core/tests/core_test_support.h"
#include "platform/files/storage_locations.h"
#include "sites/site.h"
#include "testsupport/peer.h"

namespace {

using namespace CoreTests;

std::string Folder() { return Root() + "/omitted-site"; }
std::string ListPath() { return Folder() + "/__OmittedFileList"; }

// The file as Python builds it with struct: string records ("[", length + 1 as ">I", "]",
// the bytes, a zero byte), the stamp as two ">I" words, the count, the names.
std::string PythonList(const std::string& version, std::uint64_t stamp, const std::vector<std::string>& names) {
  // Name and version reach the shell in single quotes, so neither may contain one. Python splits
  // the decimal stamp: 0x0102030405060708 becomes the words 0x01020304 and 0x05060708.
  std::string arguments;
  for (const std::string& name : names) arguments += " '" + name + "'";
  return TestPeer::Run(
      "python3 -c \"import struct,sys\n"
      "def rec(t):\n"
      "  b=t.encode()\n"
      "  return b'['+struct.pack('>I',len(b)+1)+b']'+b+b'\\\\0'\n"
      "stamp=int(sys.argv[2])\n"
      "out=rec('>MastrelClient Omitted Files')+rec(sys.argv[1])+struct.pack('>II',stamp>>32,stamp&0xffffffff)\n"
      "names=sys.argv[3:]\n"
      "out+=struct.pack('>I',len(names))+b''.join(rec(n) for n in names)\n"
      "sys.stdout.buffer.write(out)\" '" +
      version + "' " + std::to_string(stamp) + arguments);
}

class OmittedFileListTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    std::filesystem::remove_all(Folder());
    std::filesystem::create_directories(Folder());
  }
};

}  // namespace

TEST_F(OmittedFileListTest, SavedBytesAreTheRecordsPythonBuilds) {
  OmittedFileList list{FileLocation(Folder())};
  // Five inserts make four entries, since Zeta.fxf comes twice. The accented name starts with byte
  // 0xC3, which sorts after 'a' (0x61) only when bytes compare as unsigned.
  for (const char* name : {"Zeta.fxf", "alpha.fxf", "Zeta.fxf", "Zet", "\xC3\xA9t\xC3\xA9.fxf"}) list.Insert(UText(name));
  EXPECT_EQ(list.Count(), 4u);
  const std::uint64_t stamp = 0x0102030405060708ull;
  list.Save(stamp);
  EXPECT_FALSE(list.IsChanged());
  // Names in unsigned byte order, a prefix before the longer name.
  EXPECT_EQ(TestPeer::Hex(ReadFile(ListPath())),
            TestPeer::Hex(PythonList(">Version 2", stamp, {"Zet", "Zeta.fxf", "alpha.fxf", "\xC3\xA9t\xC3\xA9.fxf"})));
  EXPECT_FALSE(Exists(Folder() + "/vantor")) << "the working file is renamed over the list";

  OmittedFileList loaded{FileLocation(Folder())};
  loaded.Load(stamp);
  EXPECT_EQ(loaded.Count(), 4u);
  EXPECT_TRUE(loaded.Contains(UText("alpha.fxf")));
  EXPECT_FALSE(loaded.Contains(UText("Alpha.fxf")));
  EXPECT_FALSE(loaded.IsChanged());
}

TEST_F(OmittedFileListTest, AForeignOrDamagedFileLoadsEmptyOrPartial) {
  // The cut case keeps 75 bytes. The two leading records take 35 and 17, the stamp 8, the count 4
  // and the record of "a" 8, which makes 72, so three bytes of the second name's record remain and
  // one name loads.
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t count;
  } cases[] = {
      {"the list of this stamp", PythonList(">Version 2", 42, {"a", "b"}), 2},
      {"another version", PythonList(">Version 1", 42, {"a", "b"}), 0},
      {"another stamp", PythonList(">Version 2", 43, {"a", "b"}), 0},
      {"cut in its last name", PythonList(">Version 2", 42, {"a", "bbbb"}).substr(0, 75), 1},
      {"not a list at all", "garbage", 0},
  };
  for (const Case& c : cases) {
    WriteFile(ListPath(), c.bytes);
    OmittedFileList list{FileLocation(Folder())};
    // A name held before the load must be gone afterwards: the matching list counts 2, not 3, and
    // garbage leaves 0.
    list.Insert(UText("held before"));
    list.Load(42);
    EXPECT_EQ(list.Count(), c.count) << c.name;
    EXPECT_FALSE(list.IsChanged()) << c.name;
  }
}

TEST_F(OmittedFileListTest, AnUnchangedListIsNotWritten) {
  WriteFile(ListPath(), PythonList(">Version 2", 7, {"kept.fxf"}));
  std::filesystem::last_write_time(ListPath(), std::filesystem::file_time_type{});
  OmittedFileList list{FileLocation(Folder())};
  list.Load(7);
  // A write under stamp 8 would change the stamp words, so unchanged bytes show that the save was
  // skipped.
  list.Save(8);
  EXPECT_EQ(ReadFile(ListPath()), PythonList(">Version 2", 7, {"kept.fxf"}));
  list.Insert(UText("kept.fxf"));
  list.Save(7);
  EXPECT_EQ(ReadFile(ListPath()), PythonList(">Version 2", 7, {"kept.fxf"})) << "one entry for a name inserted again";
}

TEST_F(OmittedFileListTest, TheServicesKeepEachSitesListUnderItsLoadStamp) {
  StorageLocations::SetStorageLocation(FileLocation(StorageFolder()));
  OmittedFileServices services;
  SiteContentServices::Install(&services);
  Site* site = NewSite(SiteDescriptor(), UText("http://sites.example/omitted"), UText("omitted"), UText());
  const std::string path = site->SiteFolder().Text() + "/__OmittedFileList";
  WriteFile(path, PythonList(">Version 2", 1234, {"old.fxf"}));
  // The stamp arrives as text and SaveOmittedFiles takes none, so the 1234 in the saved bytes was
  // kept from this load.
  services.LoadOmittedFiles(*site, UText("1234"));
  EXPECT_TRUE(services.ListOf(*site).Contains(UText("old.fxf")));
  services.ListOf(*site).Insert(UText("new.fxf"));
  services.SaveOmittedFiles(*site);
  EXPECT_EQ(ReadFile(path), PythonList(">Version 2", 1234, {"new.fxf", "old.fxf"}));
  // The services live on this test's stack, so they are uninstalled before they go out of scope.
  SiteContentServices::Install(nullptr);
  Site::Delete(site);
}
