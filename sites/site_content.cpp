// Side-lined fingerprints and the built-in content services: items that carry no notations.
#include "sites/site_content.h"

#include <algorithm>

#include "data/codecs/checksum_receiver.h"
#include "data/files/format_error.h"
#include "platform/files/byte_cursor.h"
#include "relevance/engine/evaluation_path.h"

namespace {

// The check value of a notation store that holds nothing: the complement of a fresh register.
constexpr std::uint32_t kEmptyNotationCheck = ~0xFFFFFFFFu;

SiteContentServices builtIn;
SiteContentServices* installed = &builtIn;

}  // namespace

const InspectionFingerprint& SideLinedState::At(std::size_t index) const {
  if (index >= fingerprints_.size()) throw SideLinedStateBadIndex();
  return fingerprints_[index];
}

void SideLinedState::Assign(const InspectionFingerprint& fingerprint) {
  if (fingerprints_.size() >= kMaxFingerprints) throw SideLinedStateTooManyFingerprints();
  fingerprints_.push_back(fingerprint);
}

void SideLinedState::Add(const InspectionFingerprint& fingerprint) {
  if (std::find(fingerprints_.begin(), fingerprints_.end(), fingerprint) != fingerprints_.end()) return;
  if (fingerprints_.size() >= kMaxCollected) throw SideLinedStateTooManyFingerprints();
  fingerprints_.push_back(fingerprint);
}

bool SideLinedState::StillHolds(InspectorContext* context) const {
  if (fingerprints_.empty()) return false;
  for (const InspectionFingerprint& fingerprint : fingerprints_)
    if (!ToPath(fingerprint).IsCurrent(context)) return false;
  return true;
}

InspectionFingerprint SideLinedState::FromPath(const EvaluationPath& path) {
  return InspectionFingerprint{{path.pathBits, path.keySum, path.keyFlags, path.stamp}};
}

EvaluationPath SideLinedState::ToPath(const InspectionFingerprint& fingerprint) {
  return EvaluationPath{fingerprint.words[0], fingerprint.words[1], fingerprint.words[2], fingerprint.words[3]};
}

void SideLinedState::Serialize(const InspectionFingerprint& fingerprint, unsigned char out[kFingerprintBytes]) {
  MutableUText cursor(reinterpret_cast<char*>(out), kFingerprintBytes);
  for (const std::uint32_t word : fingerprint.words) ByteCursor::WriteBigEndian32(cursor, word);
}

InspectionFingerprint SideLinedState::ReadBigEndian128(UText bytes) {
  if (bytes.Length() < kFingerprintBytes) throw FormatError();
  InspectionFingerprint fingerprint;
  for (std::uint32_t& word : fingerprint.words) ByteCursor::ReadBigEndianU32(bytes, word);
  return fingerprint;
}

void SideLinedState::Read(SideLinedState& state, DataReader& reader) {
  char count[4];
  reader.ReadExactly(MutableUText(count, 4));
  UText cursor(count, count + 4);
  std::uint32_t total = 0;
  ByteCursor::ReadBigEndianU32(cursor, total);
  // Refused before anything is read, so a damaged count never allocates or reads on.
  if (total > kMaxFingerprints - state.Count()) throw SideLinedStateTooManyFingerprints();
  for (std::uint32_t i = 0; i < total; ++i) {
    char bytes[kFingerprintBytes];
    reader.ReadExactly(MutableUText(bytes, kFingerprintBytes));
    state.Assign(ReadBigEndian128(UText(bytes, kFingerprintBytes)));
  }
}

void SideLinedState::Write(const SideLinedState& state, DataReceiver& receiver) {
  char count[4];
  MutableUText cursor(count, 4);
  ByteCursor::WriteBigEndian32(cursor, static_cast<std::uint32_t>(state.Count()));
  receiver.Receive(UText(count, count + 4));
  for (std::size_t i = 0; i < state.Count(); ++i) {
    unsigned char bytes[kFingerprintBytes];
    Serialize(state.At(i), bytes);
    receiver.Receive(UText(reinterpret_cast<const char*>(bytes), kFingerprintBytes));
  }
}

std::unique_ptr<ContentItem> SiteContentServices::MakeItem(Site& site, const FileLocation& location, UText fileName,
                                                           std::uint64_t size, std::int64_t date) {
  return std::make_unique<ContentItem>(site, location, fileName.ToStdString(), size, date);
}

std::uint32_t SiteContentServices::StoreNotations(ContentItem&, sqlite3*) { return kEmptyNotationCheck; }

std::uint32_t SiteContentServices::InsertLegacyNotations(DataReader&, sqlite3*, UText, std::uint32_t,
                                                         UpgradeFaults&) {
  throw NotationStoreUnavailable();
}

void SiteContentServices::ConvertLegacyNotations(DataReader&, int, bool, DataReceiver&, UpgradeFaults&) {
  throw NotationStoreUnavailable();
}

std::uint32_t SiteContentServices::UpgradeNotationRows(sqlite3*, UText, int, std::uint32_t, UpgradeFaults&) {
  return kEmptyNotationCheck;
}

SiteContentServices& SiteContentServices::Instance() { return *installed; }

void SiteContentServices::Install(SiteContentServices* services) { installed = services ? services : &builtIn; }
