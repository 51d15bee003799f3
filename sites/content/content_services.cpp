/*
 * Connects the site code with the content layer by passing each service call on to the message
 * file, notation file or notation store that does the work. MakeItem decides that items are
 * MessageFiles, and the methods that take an item rely on it. The legacy and upgrade methods share
 * one pattern: run the store with fresh indications, then merge these into the caller's faults.
 */
#include "sites/content/content_services.h"

#include "data/codecs/checksum_receiver.h"
#include "sites/content/advice_list.h"
#include "sites/content/content_item_cache.h"
#include "sites/content/message_file.h"
#include "sites/content/notation_cache.h"
#include "sites/content/notation_file.h"
#include "sites/content/notation_store.h"

namespace {

// The cast is unchecked and holds only for items that really are MessageFiles, as those from
// MakeItem are.
MessageFile& FileOf(ContentItem& item) { return static_cast<MessageFile&>(item); }

// The check's indications as the site's upgrade faults: an early time, action data without
// its state bit, a long id.
void AddFaults(UpgradeFaults& faults, const StoredRecordIndications& indications) {
  // Faults are only ever turned on: one early time keeps first true however many files without one
  // follow.
  faults.first = faults.first || indications.earlyTime;
  faults.second = faults.second || indications.actionDataWithoutState;
  faults.third = faults.third || indications.longId;
}

ContentServices& TheContentServices() {
  static ContentServices services;
  return services;
}

}  // namespace

void ContentServices::Install() {
  AdviceList::Instance();
  // The cast gives null when other services are installed; once these are in place, a repeated
  // Install changes nothing.
  if (!dynamic_cast<ContentServices*>(&SiteContentServices::Instance()))
    SiteContentServices::Install(&TheContentServices());
}

std::unique_ptr<ContentItem> ContentServices::MakeItem(Site& site, const FileLocation& location, UText fileName,
                                                       std::uint64_t size, std::int64_t date) {
  return std::make_unique<MessageFile>(site, location, fileName.ToStdString(), size, date, false);
}

void ContentServices::ReleaseItem(ContentItem& item) {
  // The file's items go with it, listed or not.
  if (AdviceList* list = AdviceList::Existing()) {
    FileOf(item).SetUnlisted(false);
    list->RemoveFileItems(FileOf(item), false);
  }
  // Reaches only the free nodes of this file; a node still held by a handle is not dropped.
  ContentItemCache::Instance().DropForMessageFile(FileOf(item));
  NotationCache::Instance().DropForMessageFile(FileOf(item));
}

void ContentServices::OpenMarkedForSite(Site& site) { SiteNotations::OpenMarkedForSite(site); }

std::uint32_t ContentServices::StoreNotations(ContentItem& item, sqlite3*) {
  MessageFile& file = FileOf(item);
  file.GetNotationFile().StoreFileInDatabase(file.fileId, true);
  // Read after the store call, so a change the call makes to the value is in the result.
  return file.notationCheckValue;
}

void ContentServices::RestoreNotations(ContentItem& item, sqlite3*, ChecksumReceiver& crc) {
  MessageFile& file = FileOf(item);
  NotationFile::RestoreNotations(file, crc, file.fileId, NotationRestoreTarget::Instance());
}

void ContentServices::CloseNotationFile(ContentItem& item) { FileOf(item).DeleteNotationFile(); }

std::uint32_t ContentServices::InsertLegacyNotations(DataReader& reader, sqlite3* connection, UText siteName,
                                                     std::uint32_t fileId, UpgradeFaults& faults) {
  StoredRecordIndications indications;
  const std::uint32_t check = NotationStore::InsertFromStream(connection, reader, siteName, fileId, indications);
  // Reached only when the insert returns; if it throws, the caller's faults stay as they were.
  AddFaults(faults, indications);
  return check;
}

void ContentServices::ConvertLegacyNotations(DataReader& reader, int sourceLevel, bool earlyFormat,
                                             DataReceiver& output, UpgradeFaults& faults) {
  StoredRecordIndications indications;
  NotationStore::ConvertStream(reader, output, sourceLevel, earlyFormat, indications);
  AddFaults(faults, indications);
}

std::uint32_t ContentServices::UpgradeNotationRows(sqlite3* connection, UText siteName, int level,
                                                   std::uint32_t fileId, UpgradeFaults& faults) {
  StoredRecordIndications indications;
  const std::uint32_t check = NotationStore::UpdateNotationBuffers(connection, siteName, level, fileId, indications);
  AddFaults(faults, indications);
  return check;
}
