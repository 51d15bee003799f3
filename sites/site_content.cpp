// Side-lined fingerprints and the built-in content services: items that carry no notations.
#include "sites/site_content.h"

#include "data/codecs/checksum_receiver.h"
#include "data/files/format_error.h"

namespace {

std::uint32_t ReadBigEndian32(const unsigned char* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
         std::uint32_t{bytes[3]};
}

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

void SideLinedState::Serialize(const InspectionFingerprint& fingerprint, unsigned char out[kFingerprintBytes]) {
  for (int word = 0; word < 4; ++word) {
    const std::uint32_t value = fingerprint.words[word];
    for (int byte = 0; byte < 4; ++byte) out[word * 4 + byte] = static_cast<unsigned char>(value >> (24 - 8 * byte));
  }
}

InspectionFingerprint SideLinedState::ReadBigEndian128(UText bytes) {
  if (bytes.Length() < kFingerprintBytes) throw FormatError();
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.begin);
  InspectionFingerprint fingerprint;
  for (int word = 0; word < 4; ++word) fingerprint.words[word] = ReadBigEndian32(data + 4 * word);
  return fingerprint;
}

void SideLinedState::Read(SideLinedState& state, DataReader& reader) {
  unsigned char count[4];
  reader.ReadExactly(MutableUText(reinterpret_cast<char*>(count), 4));
  const std::uint32_t total = ReadBigEndian32(count);
  // Refused before anything is read, so a damaged count never allocates or reads on.
  if (total > kMaxFingerprints - state.Count()) throw SideLinedStateTooManyFingerprints();
  for (std::uint32_t i = 0; i < total; ++i) {
    char bytes[kFingerprintBytes];
    reader.ReadExactly(MutableUText(bytes, kFingerprintBytes));
    state.Assign(ReadBigEndian128(UText(bytes, kFingerprintBytes)));
  }
}

void SideLinedState::Write(const SideLinedState& state, DataReceiver& receiver) {
  const auto total = static_cast<std::uint32_t>(state.Count());
  const unsigned char count[4] = {static_cast<unsigned char>(total >> 24), static_cast<unsigned char>(total >> 16),
                                  static_cast<unsigned char>(total >> 8), static_cast<unsigned char>(total)};
  receiver.Receive(UText(reinterpret_cast<const char*>(count), 4));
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
