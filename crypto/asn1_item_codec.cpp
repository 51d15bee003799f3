#include "crypto/asn1_item_codec.h"

#include "platform/exceptions/debuggable_exception.h"

namespace {

ASN1_VALUE* AsValue(const void* value) { return static_cast<ASN1_VALUE*>(const_cast<void*>(value)); }

}  // namespace

std::size_t ASN1ItemEncodedSize(const void* value, const ASN1_ITEM* item) {
  const int size = ASN1_item_i2d(AsValue(value), nullptr, item);
  return size > 0 ? static_cast<std::size_t>(size) : 0;
}

int EncodeASN1Item(MutableUText& range, const void* value, const ASN1_ITEM* item) {
  if (range.Length() < ASN1ItemEncodedSize(value, item)) throw DataOverflow();
  auto* cursor = reinterpret_cast<unsigned char*>(range.begin);
  const int written = ASN1_item_i2d(AsValue(value), &cursor, item);
  range.begin = reinterpret_cast<char*>(cursor);
  return written;
}

bool DecodeASN1ItemInto(UText bytes, void** value, const ASN1_ITEM* item) {
  auto* object = static_cast<ASN1_VALUE*>(*value);
  const auto* cursor = reinterpret_cast<const unsigned char*>(bytes.begin);
  const bool decoded = ASN1_item_d2i(&object, &cursor, static_cast<long>(bytes.Length()), item) != nullptr;
  *value = object;
  return decoded;
}
