// The check values that guard a stored site: a CRC-32 (the system's ChecksumReceiver) over
// the site row's covered fields and over each content-file row, stored complemented in the
// row's CheckValue. Integers enter as big-endian bytes, so a value is the same on every
// processor; the many-part version enters as its 128 components, each big-endian.
#pragma once

#include <cstdint>

#include "data/codecs/checksum_receiver.h"
#include "data/versions/many_version.h"
#include "platform/exceptions/debuggable_exception.h"
#include "sites/site_database.h"

// The stored check value of a site differs from the one its stored state gives.
struct InvalidCRC : DebuggableException {};

class SiteCheckValue {
 public:
  SiteCheckValue() { crc_.Begin(); }

  void Text(UText text) { crc_.Receive(text); }
  void Byte(std::uint8_t value);
  void UInt32(std::uint32_t value);
  void UInt64(std::uint64_t value);
  void Version(const ManyVersion& version);

  ChecksumReceiver& Receiver() { return crc_; }
  // The complement of the register.
  std::uint32_t Value() const { return ~crc_.crc; }

 private:
  ChecksumReceiver crc_;
};

// The covered fields of a site row, SiteVersion to the skip-gathering count; the caller
// feeds the sum of the file check values last.
void SiteRowChecksum(SiteCheckValue& check, const SiteRow& row, const ManyVersion& manyVersion);
// The name, id, size, date and bits of a file row; the caller adds the notation check value
// of a file that is not side-lined.
void FileRowChecksum(SiteCheckValue& check, UText fileName, std::uint32_t fileId, std::uint32_t size,
                     std::uint32_t date, std::uint32_t bits);
