// The zone index: its line grammar, the lookups by name, id and uuid over the index and the
// stand-in kernel, and the merged list of zones.
#include "inspectors/zones/zone_index.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/files/file_error.h"
#include "relevance/engine/no_such_object.h"
#include "zone_test_root.h"

namespace {

constexpr const char* kUuid = "0011aabb-4455-6677-8899-aabbccddeeff";

struct LineCase {
  std::string line;
  bool accepted;
  std::string name = {}, state = {}, path = {}, uuid = {};
};

TEST(ZoneIndexLine, Grammar) {
  const LineCase cases[] = {
      {"", false},
      {"# web:installed:/zones/web", false},
      {"web", false},
      {":installed:/zones/web", false},
      {"web:", false},
      {"web::/zones/web", false},
      {"web::", false},
      {"web:installed", true, "web", "installed", "", ""},
      {"web:installed:", true, "web", "installed", "", ""},
      {"web:installed:/zones/web", true, "web", "installed", "/zones/web", ""},
      {"web:installed:/zones/web:", true, "web", "installed", "/zones/web", ""},
      {std::string("web:installed::") + kUuid, true, "web", "installed", "", kUuid},
      {std::string("web:installed:/zones/web:") + kUuid, true, "web", "installed", "/zones/web", kUuid},
      {"web:installed:/zones/web:0011AABB-4455-6677-8899-AABBCCDDEEFF", true, "web", "installed", "/zones/web",
       kUuid},
      {"web:installed:\"/zones/a:b\"", true, "web", "installed", "/zones/a:b", ""},
      {"web:installed:\"/zones/a:\"b\"\"", true, "web", "installed", "/zones/a:\"b\"", ""},
      {std::string("web:installed:\"/z:1\":") + kUuid, true, "web", "installed", "/z:1", kUuid},
      {"web:installed:\"/zones/web", false},
      {"web:installed:\"/zones/web\"x", false},
      {"web:installed:/zones/web:not-a-uuid", false},
      {"web:installed:/zones/web:0011aabb-4455-6677-8899-aabbccddeef", false},
      {std::string("web:installed:/zones/web:") + kUuid + ":more", false},
      {"web:installed:/zones/web:0011aabb:4455-6677-8899-aabbccddeeff", false},
  };
  for (const LineCase& c : cases) {
    std::string name = "old", state = "old", path = "old", uuid = "old";
    const int result = ParseZoneIndexLine(UText(c.line), name, state, path, uuid);
    EXPECT_EQ(result, c.accepted ? 0 : 1) << c.line;
    if (!c.accepted) continue;
    EXPECT_EQ(name, c.name) << c.line;
    EXPECT_EQ(state, c.state) << c.line;
    EXPECT_EQ(path, c.path) << c.line;
    EXPECT_EQ(uuid, c.uuid) << c.line;
  }
}

TEST(ZoneIndexLookups, FirstLineForLookupsLastForTheList) {
  ZoneTestRoot root;
  root.SetKernel({KernelZone(0, "global"), KernelZone(4, "dup")});
  root.WriteIndex("dup:installed:/first\n# dup:configured:/comment\nbroken::\ndup:running:/last\n");

  ZoneIndexEntry entry;
  ASSERT_EQ(ZoneIndex::FindZoneByName(UText("dup"), entry), 0);
  EXPECT_EQ(entry.Path(), "/first");
  EXPECT_EQ(entry.Id(), 4);
  std::string name;
  ASSERT_EQ(ZoneIndex::FindZoneById(4, name, entry), 0);
  EXPECT_EQ(name, "dup");
  EXPECT_EQ(entry.Path(), "/first");

  ZoneList list;
  std::optional<ZoneListItem> item = list.Next();
  ASSERT_TRUE(item);
  EXPECT_EQ(item->name, "global");
  item = list.Next();
  ASSERT_TRUE(item);
  EXPECT_EQ(item->name, "dup");
  EXPECT_EQ(item->entry.Path(), "/last");
  EXPECT_EQ(item->entry.State(), "running");
  EXPECT_FALSE(list.Next());
  EXPECT_FALSE(list.Next());
}

TEST(ZoneIndexLookups, KernelAndIndexMerged) {
  ZoneTestRoot root;
  root.SetKernel({KernelZone(1, "a"), KernelZone(3, "c")});
  root.WriteIndex(std::string("a:running:/zones/a:") + kUuid + "\nb:installed:/zones/b\n");

  ZoneList list;
  std::vector<ZoneListItem> items;
  while (std::optional<ZoneListItem> item = list.Next()) items.push_back(*item);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].name, "c");
  EXPECT_EQ(items[0].entry.Id(), 3);
  EXPECT_EQ(items[0].entry.State(), "");
  EXPECT_EQ(items[0].entry.Path(), "");
  EXPECT_EQ(items[1].name, "b");
  EXPECT_EQ(items[1].entry.State(), "installed");
  EXPECT_THROW(items[1].entry.Id(), NoSuchObject);
  EXPECT_EQ(items[2].name, "a");
  EXPECT_EQ(items[2].entry.Id(), 1);
  EXPECT_EQ(items[2].entry.Uuid(), kUuid);

  // A running zone without an index line, and an installed one the kernel does not know.
  ZoneIndexEntry entry;
  ASSERT_EQ(ZoneIndex::FindZoneByName(UText("c"), entry), 0);
  EXPECT_EQ(entry.Id(), 3);
  EXPECT_EQ(entry.State(), "");
  std::string name;
  ASSERT_EQ(ZoneIndex::FindZoneByUuid(UText("0011AABB-4455-6677-8899-AABBCCDDEEFF"), name, entry), 0);
  EXPECT_EQ(name, "a");
  EXPECT_EQ(entry.Id(), 1);
  ASSERT_EQ(ZoneIndex::FindZoneByName(UText("b"), entry), 0);
  EXPECT_EQ(entry.Path(), "/zones/b");
  EXPECT_FALSE(entry.HasId());

  // Not found: the outs stay as they were.
  name = "kept";
  EXPECT_EQ(ZoneIndex::FindZoneByName(UText("nowhere"), entry), 1);
  EXPECT_EQ(entry.Path(), "/zones/b");
  EXPECT_EQ(ZoneIndex::FindZoneById(9, name, entry), 1);
  EXPECT_EQ(ZoneIndex::FindZoneByUuid(UText("00000000-0000-0000-0000-000000000000"), name, entry), 1);
  EXPECT_EQ(name, "kept");
}

TEST(ZoneIndexLookups, WithoutAnIndexFile) {
  ZoneTestRoot root;
  root.SetKernel({KernelZone(0, "global"), KernelZone(2, "web")});
  ZoneIndexEntry entry;
  ASSERT_EQ(ZoneIndex::FindZoneByName(UText("web"), entry), 0);
  EXPECT_EQ(entry.Id(), 2);
  std::string name;
  ASSERT_EQ(ZoneIndex::FindZoneById(2, name, entry), 0);
  EXPECT_EQ(name, "web");
  EXPECT_THROW(ZoneIndex::FindZoneByUuid(UText(kUuid), name, entry), FileIOError);
  std::string state, path, uuid;
  EXPECT_THROW(ZoneIndex::FindEntryByName(UText("web"), state, path, uuid), FileIOError);

  ZoneList list;
  std::vector<std::string> names;
  while (std::optional<ZoneListItem> item = list.Next()) names.push_back(item->name);
  EXPECT_EQ(names, (std::vector<std::string>{"web", "global"}));
}

TEST(ZoneIndexLookups, KernelFailures) {
  ZoneTestRoot root;
  using KernelZoneStandIn::Call;
  // The name of zone 5 cannot be had: the id lookup finds nothing and the list skips it.
  root.SetKernel({KernelZone(0, "global"), KernelZone(5, "lost"), KernelZone(6, "kept")},
                 {{Call::GetZoneNameById, EIO, 5}, {Call::ZoneGetattr, EIO, 5}});
  std::string name;
  ZoneIndexEntry entry;
  EXPECT_EQ(ZoneIndex::FindZoneById(5, name, entry), 1);
  ZoneList list;
  std::vector<std::string> names;
  while (std::optional<ZoneListItem> item = list.Next()) names.push_back(item->name);
  EXPECT_EQ(names, (std::vector<std::string>{"kept", "global"}));

  root.SetKernel({KernelZone(0, "global")}, {{Call::ZoneList, EFAULT}});
  ZoneList failing;
  EXPECT_THROW(failing.Next(), ZoneListGetFailure);
}

TEST(ZoneIndexLookups, ReaderWalksFromTheLastLine) {
  ZoneTestRoot root;
  root.WriteIndex("a:installed\nbad\nb:configured\n");
  ZoneIndex index;
  std::vector<std::string> names;
  while (std::optional<ZoneIndexRecord> record = index.Next()) names.push_back(record->name);
  EXPECT_EQ(names, (std::vector<std::string>{"b", "a"}));
  EXPECT_FALSE(index.Next());
}

}  // namespace
