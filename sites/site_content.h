// What the site objects use of the content layer: the content items of a site with their
// side-lined fingerprints, and the services of the notation store and of the omitted-file
// list. The content subsystem installs its own `SiteContentServices`; until it does, sites
// have items without notations: every item's notation check value is that of an empty store.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/exceptions/debuggable_exception.h"
#include "platform/files/file_location.h"
#include "platform/streams/data_reader.h"
#include "platform/streams/data_receiver.h"
#include "platform/text_range.h"

struct sqlite3;
class ChecksumReceiver;
class Site;
class InspectorContext;
struct EvaluationPath;

struct SideLinedStateBadIndex : DebuggableException {};
struct SideLinedStateTooManyFingerprints : DebuggableException {};
// A legacy notation block was met and no content layer is installed that can read it.
struct NotationStoreUnavailable : DebuggableException {};

// One 128-bit inspection fingerprint, most significant word first.
struct InspectionFingerprint {
  std::uint32_t words[4] = {0, 0, 0, 0};
  friend bool operator==(const InspectionFingerprint&, const InspectionFingerprint&) = default;
};

// The fingerprints of what a side-lined content file's outcome depended on: the evaluation
// paths of its guards, kept while the file's items all stayed not relevant.
class SideLinedState {
 public:
  // What a file collects while it is evaluated (Add); stored states may hold more (Assign).
  static constexpr std::size_t kMaxCollected = 3;
  static constexpr std::size_t kMaxFingerprints = 1024;
  static constexpr std::size_t kFingerprintBytes = 16;

  std::size_t Count() const { return fingerprints_.size(); }
  bool IsEmpty() const { return fingerprints_.empty(); }
  const InspectionFingerprint& At(std::size_t index) const;
  void Assign(const InspectionFingerprint& fingerprint);
  // Nothing for a fingerprint held already; SideLinedStateTooManyFingerprints when three are.
  void Add(const InspectionFingerprint& fingerprint);
  // Whether every fingerprint's stamp still holds in `context`; false for an empty state.
  bool StillHolds(InspectorContext* context) const;
  void Clear() { fingerprints_.clear(); }

  static InspectionFingerprint FromPath(const EvaluationPath& path);
  static EvaluationPath ToPath(const InspectionFingerprint& fingerprint);

  // Four 32-bit words, most significant byte first.
  static void Serialize(const InspectionFingerprint& fingerprint, unsigned char out[kFingerprintBytes]);
  // A range shorter than 16 bytes raises FormatError.
  static InspectionFingerprint ReadBigEndian128(UText bytes);
  // A 4-byte big-endian count, then that many fingerprints; appended to the state.
  static void Read(SideLinedState& state, DataReader& reader);
  static void Write(const SideLinedState& state, DataReceiver& receiver);

 private:
  std::vector<InspectionFingerprint> fingerprints_;
};

// One content file of a site, in the site's chain of items.
class ContentItem {
 public:
  ContentItem(Site& owner, FileLocation fileLocation, std::string name, std::uint64_t fileSize, std::int64_t fileDate)
      : site(&owner), location(std::move(fileLocation)), fileName(std::move(name)), size(fileSize), date(fileDate) {}
  virtual ~ContentItem() = default;
  ContentItem(const ContentItem&) = delete;
  ContentItem& operator=(const ContentItem&) = delete;

  Site* site;
  ContentItem* next = nullptr;
  std::uint32_t fileId = 0;
  FileLocation location;
  // The name of the file inside the site folder, in its 8-bit form.
  std::string fileName;
  std::uint64_t size;
  std::int64_t date;  // microseconds
  bool firstFlag = false;
  bool thirdFlag = false;
  bool sideLined = false;
  bool pending = false;
  SideLinedState sideLinedState;
  std::uint32_t notationCheckValue = 0;
};

// The three faults that rewriting older stored forms may find; stored as bits 1 (first),
// 2 (third) and 4 (second) of the upgrade-fault byte.
struct UpgradeFaults {
  bool first = false;
  bool second = false;
  bool third = false;
  std::uint8_t Bits() const {
    return static_cast<std::uint8_t>((first ? 1 : 0) | (third ? 2 : 0) | (second ? 4 : 0));
  }
};

class SiteContentServices {
 public:
  virtual ~SiteContentServices() = default;

  virtual std::unique_ptr<ContentItem> MakeItem(Site& site, const FileLocation& location, UText fileName,
                                                std::uint64_t size, std::int64_t date);
  // The item leaves evaluation before its site destroys it.
  virtual void ReleaseItem(ContentItem&) {}
  // Before a save: the notation files of the site's marked items are made ready.
  virtual void OpenMarkedForSite(Site&) {}
  // Writes the item's notation rows (its file id's old rows deleted first) and answers its
  // notation check value.
  virtual std::uint32_t StoreNotations(ContentItem& item, sqlite3* connection);
  // Restores the item's notations, feeding their bytes to `crc`.
  virtual void RestoreNotations(ContentItem&, sqlite3*, ChecksumReceiver&) {}
  virtual void CloseNotationFile(ContentItem&) {}

  // The legacy and upgrade forms of the notation store; each answers the file's notation
  // check value and may raise any of the faults.
  virtual std::uint32_t InsertLegacyNotations(DataReader& reader, sqlite3* connection, UText siteName,
                                              std::uint32_t fileId, UpgradeFaults& faults);
  virtual void ConvertLegacyNotations(DataReader& reader, int sourceLevel, bool earlyFormat, DataReceiver& output,
                                      UpgradeFaults& faults);
  virtual std::uint32_t UpgradeNotationRows(sqlite3* connection, UText siteName, int level, std::uint32_t fileId,
                                            UpgradeFaults& faults);

  // The site's omitted-file list: loaded with the text its records are checked against, and
  // saved when changed (failures stay inside).
  virtual void LoadOmittedFiles(Site&, UText) {}
  virtual void SaveOmittedFiles(Site&) {}

  // The installed services; null restores the built-in ones.
  static SiteContentServices& Instance();
  static void Install(SiteContentServices* services);
};
