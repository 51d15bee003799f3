#include "sites/content/tests/content_test_support.h"

#include <filesystem>

#include "platform/files/storage_locations.h"
#include "sites/client_directories.h"
#include "sites/content/notation_buffer.h"
#include "sites/site_database.h"
#include "sites/site_loading.h"
#include "testsupport/peer.h"

namespace ContentTests {

void ContentTest::SetUp() {
  CoreTest::SetUp();
  SiteDatabase::CloseShared();
  std::filesystem::remove(DatabasePath());
  SiteContentServices::Install(&services);
  std::filesystem::remove_all(CoreTests::DataFolder() + "/lab");
  site = NewSite(SiteDescriptor(), UText("http://sites.example/lab"), UText("lab"), UText());
  ASSERT_NE(site, nullptr);
}

void ContentTest::TearDown() {
  NotationFileBuffer::SetEnabled(false);
  NotationCache::Instance().DropAll();
  NotationItemHooks::Install(nullptr);
  NotationRestoreTarget::Install(nullptr);
  Sites::DeleteAll();
  SiteContentServices::Install(nullptr);
  SiteDatabase::CloseShared();
}

std::string ContentTest::SiteFolder() const { return site->SiteFolder().NativePath(); }

std::string ContentTest::DatabasePath() const { return StorageLocations::SiteDatabaseFile().NativePath(); }

MessageFile& ContentTest::AddFile(const std::string& name, const std::string& bytes) {
  CoreTests::WriteFile(SiteFolder() + "/" + name, bytes);
  return static_cast<MessageFile&>(*site->AddItemForFile(UText(name)));
}

std::string ContentTest::Sql(const std::string& sql) const {
  return TestPeer::TrimTrailingNewlines(TestPeer::Run("sqlite3 -batch '" + DatabasePath() + "' \"" + sql + "\""));
}

void ContentTest::StartAfresh() {
  Sites::DeleteAll();
  SiteDatabase::CloseShared();
  std::filesystem::remove(DatabasePath());
  site = NewSite(SiteDescriptor(), UText("http://sites.example/lab"), UText("lab"), UText());
}

void ContentTest::ReloadSite() {
  site->Save(0);
  Sites::DeleteAll();
  SiteDatabase::CloseShared();
  SiteLoader::InstallMastheadReader(nullptr);
  site = SiteLoader::LoadSite(UText("lab"), nullptr, UText());
  SiteLoader::InstallMastheadReader(SiteLoader::ParseSiteMasthead);
}

std::string ContentTest::HexOf(const std::string& path) const {
  if (!CoreTests::Exists(path)) return "<none>";
  return TestPeer::Hex(CoreTests::ReadFile(path));
}

NotationRecord SampleRecord(std::uint32_t seed, std::uint32_t start, std::uint32_t end, std::uint32_t parent) {
  NotationRecord record;
  record.Init(0x100 + seed, NotationFlags::Leaf | NotationFlags::Relevant, start, end, parent);
  record.relevantSince = (1700000000ll + seed) * 1000000 + 250000;
  record.hiddenSince = (1700000100ll + seed) * 1000000;
  record.changeTime = (1700000200ll + seed) * 1000000 + 999999;
  record.timestamp = (1700000300ll + seed) * 1000000;
  record.reportMark = 0x01020304u + seed;
  record.actionState = static_cast<std::uint16_t>(0x11 + seed);
  record.actionByte1 = 5;
  record.actionByte2 = 6;
  for (int i = 0; i < 4; ++i) record.actionCounters[i] = static_cast<std::uint16_t>(0x100 * (i + 1) + seed);
  record.actionWord = 0xA0B0C0D0u;
  for (int i = 0; i < 4; ++i) record.actionTimes[i] = (1700000400ll + i) * 1000000 + 123456 + seed;
  record.actionWords2[0] = 0x11111111u;
  record.actionWords2[1] = 0x22222222u + seed;
  return record;
}

std::vector<std::unique_ptr<AdviceItem>> ItemsOf(MessageFile& file, std::uint32_t count) {
  std::vector<std::unique_ptr<AdviceItem>> items;
  const std::uint32_t stamp[4] = {0, 1, 1, 1};
  for (std::uint32_t i = 0; i < count; ++i) {
    items.push_back(std::make_unique<AdviceItem>(file, i, 10 * i + 1, 10 * i + 9, 0, 1000 + i, stamp));
    items.back()->SetFlagWord(NotationFlags::Leaf);
  }
  return items;
}

namespace {
const char kPrelude[] = R"(import sys, email.policy
from email.mime.multipart import MIMEMultipart
from email.mime.base import MIMEBase
def part(t, body, **h):
    m = MIMEBase(*t.split('/'))
    m.set_payload(body)
    for k, v in h.items(): m[k.replace('_', '-')] = v
    return m
def related(*parts, **params):
    m = MIMEMultipart('related', boundary='rel', **params)
    for p in parts: m.attach(p)
    return m
def out(m): sys.stdout.buffer.write(m.as_bytes(policy=email.policy.SMTP))
)";

}  // namespace

std::string MimeItem(const std::string& python) {
  return TestPeer::RunWithInputFile("python3 \"$IN\"", std::string(kPrelude) + python);
}

void WriteRecords(MessageFile& file, const std::vector<std::unique_ptr<AdviceItem>>& items) {
  for (const auto& item : items) {
    NotationRecord record;
    record.Init(item->itemId, item->flags, item->rangeStart, item->rangeEnd, item->parentDistance);
    file.GetNotationFile().Write(record, item->ordinal);
  }
}

}  // namespace ContentTests
