// The owning strings that the character-set conversions write into, and the few operations on
// them that the conversions share (assigning units, reading text and label back).
#pragma once

#include <cstddef>

#include "platform/text_range.h"
#include "text/strings/auto_ustring.h"
#include "text/strings/encoding_names.h"
#include "text/strings/text_encodings.h"

using UTF8String = AutoUString<UTF8>;
// Bytes in the converter's character set.
using ByteString = AutoUString<Binary8Bit>;
using UTF16String = AutoUString<UTF16>;
// Bytes in a character set, labelled with its name.
using LabelledString = AutoUString<IANANamedTextEncoding>;

template <typename T>
void AssignUnits(AutoUString<T>& out, const typename T::Unit* units, std::size_t count) {
  out.AssignUText(UTextFor<T>(units, count));
}
template <typename T>
UTextFor<T> TextOf(const AutoUString<T>& text) {
  return text.AsUText();
}
inline UText LabelOf(const LabelledString& text) { return text.Encoding().Name(); }
// ConstDataCapacityExceeded when the label is longer than 48 bytes; nothing is changed then.
inline void AssignLabelled(LabelledString& out, UText label, UText bytes) {
  IANANamedTextEncoding encoding(label);
  out = LabelledString(bytes, encoding);
}
inline bool LabelNamesUTF8(const LabelledString& text) {
  return CompareTextEncodingNames(text.Encoding(), IANANamedTextEncoding("UTF-8"));
}
