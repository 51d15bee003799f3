// The site and file check values.
#include "sites/site_check_value.h"

#include "platform/files/byte_cursor.h"

void SiteCheckValue::Byte(std::uint8_t value) {
  const char byte = static_cast<char>(value);
  crc_.Receive(UText(&byte, &byte + 1));
}

void SiteCheckValue::UInt32(std::uint32_t value) {
  char bytes[4];
  MutableUText cursor(bytes, 4);
  ByteCursor::WriteBigEndian32(cursor, value);
  crc_.Receive(UText(bytes, bytes + 4));
}

void SiteCheckValue::UInt64(std::uint64_t value) {
  UInt32(static_cast<std::uint32_t>(value >> 32));
  UInt32(static_cast<std::uint32_t>(value));
}

void SiteCheckValue::Version(const ManyVersion& version) {
  for (const std::uint32_t component : version.components) UInt32(component);
}

void SiteRowChecksum(SiteCheckValue& check, const SiteRow& row, const ManyVersion& manyVersion) {
  check.Text(UText(row.siteVersion));
  check.Text(UText(row.siteType));
  check.Text(UText(row.siteURL));
  check.Text(UText(row.siteReplyTo));
  check.UInt32(row.startDate);
  check.UInt32(row.lastDate);
  check.UInt32(row.lastScheduled);
  check.UInt32(row.scheduleOption);
  check.UInt32(row.userRepeat);
  check.UInt32(row.publisherRepeat);
  check.UInt32(row.currentVersion);
  check.Version(manyVersion);
  check.UInt64(static_cast<std::uint64_t>(row.totalEvaluationTime));
  check.UInt32(row.numberOfEvaluations);
  check.Byte(static_cast<std::uint8_t>(row.lastStatus != 0));
  check.Byte(static_cast<std::uint8_t>(row.protect != 0));
  check.UInt32(row.failuresCount);
  check.UInt32(row.skipGatheringCount);
}

void FileRowChecksum(SiteCheckValue& check, UText fileName, std::uint32_t fileId, std::uint32_t size,
                     std::uint32_t date, std::uint32_t bits) {
  check.Text(fileName);
  check.UInt32(fileId);
  check.UInt32(size);
  check.UInt32(date);
  check.UInt32(bits);
}
