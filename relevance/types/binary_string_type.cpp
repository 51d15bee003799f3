// The binary_string type: creation from hexadecimal or percent-encoded text and from one byte
// value, length, validity in encodings, comparisons, "&", and the casts to string.
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "platform/ascii.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/types/binary_string.h"
#include "relevance/types/static_registrations.h"
#include "text/charset/client_transcode.h"
#include "text/charset/text_encoding.h"
#include "text/strings/binary_strings.h"
#include "text/strings/local_conversions.h"
#include "text/strings/text_range_utilities.h"

namespace {

using Bin = binary_string;

const Bin& B(const void* value) { return ValueOf<Bin>(value); }
// Constructs the value in the uninitialized result slot. It owns its bytes, so callers may pass
// views of locals.
int PutBinary(void* result, UText bytes) {
  new (result) Bin(bytes);
  return 1;
}
void PutBoolean(void* result, bool value) { *static_cast<unsigned char*>(result) = value ? 1 : 0; }
int PutBooleanResult(void* result, bool value) {
  PutBoolean(result, value);
  return 1;
}

// "%" and two hexadecimal digits give one byte; any other "%" stays as it is.
std::string PercentDecode(UText text) {
  std::string bytes;
  // Decoding never lengthens the text, so this one reservation is enough.
  bytes.reserve(text.Length());
  for (const char* p = text.begin; p < text.end; ++p) {
    // The length test comes before p[1] and p[2] are read. A "%" with fewer than two characters
    // after it, as in "a%4", is copied unchanged.
    if (*p == '%' && text.end - p >= 3 && CheckedHexDigitValue(p[1]) >= 0 && CheckedHexDigitValue(p[2]) >= 0) {
      // "%41" gives 4 * 16 + 1 = 65, the byte of "A".
      bytes.push_back(static_cast<char>(CheckedHexDigitValue(p[1]) * 16 + CheckedHexDigitValue(p[2])));
      // Together with the loop's own step this passes all three characters, so decoded bytes are
      // not decoded again: "%2541" becomes "%41", not "A".
      p += 2;
    } else {
      bytes.push_back(*p);
    }
  }
  return bytes;
}

int FromText(void* result, void* index, void*, void*, void*) {
  const UText text = ValueOf<inspector_string>(index).View();
  // A single "%" anywhere selects percent decoding for the whole text, and then digits outside an
  // escape stand for themselves. "4142" is the two bytes of "AB", but "41%42" is the three bytes
  // of "41B". Empty text takes the hexadecimal path.
  if (text.IsEmpty() || !UText::ContainsCharacter(text, '%')) return PutBinary(result, HexToBytes(text).AsUText());
  std::string bytes;
  try {
    bytes = PercentDecode(text);
  } catch (const std::exception&) {
    // Only percent decoding is wrapped; what HexToBytes throws above reaches the caller as it is.
    throw StringEncodingError();
  }
  return PutBinary(result, UText(bytes));
}

int Byte(void* result, void* index, void*, void*, void*) {
  const std::int64_t n = ValueOf<std::int64_t>(index);
  // A negative number yields no value, one above 255 throws, and what remains fits the cast to one
  // byte.
  if (n < 0) return 0;
  if (n > 255) throw NoSuchObject();
  const char byte = static_cast<char>(n);
  // The view points at a local variable, which is fine because the result stores its own copy.
  return PutBinary(result, UText(&byte, 1));
}

// Counts bytes of the view, not characters: "é" in UTF-8 has length 2.
int Length(void* result, void*, void* directObject, void*, void*) {
  *static_cast<std::int64_t*>(result) = static_cast<std::int64_t>(B(directObject).View().Length());
  return 1;
}

int RepresentableUTF8(void* result, void*, void* directObject, void*, void*) {
  return PutBooleanResult(result, IsValidUTF8(B(directObject).View()));
}

// Runs the real conversion and drops its text, so this test and the utf16 string cast judge
// surrogates and odd lengths alike.
bool ValidUTF16(UText bytes) {
  try {
    BigEndianUTF16BytesToUTF8(bytes);
    return true;
  } catch (const UnrepresentableBinaryString&) {
    return false;
  }
}

int RepresentableUTF16(void* result, void*, void* directObject, void*, void*) {
  return PutBooleanResult(result, ValidUTF16(B(directObject).View()));
}

bool IsUTF8Name(UText name) { return UTextEqualsIgnoringCase(name, UText("UTF-8")) || UTextEqualsIgnoringCase(name, UText("UTF8")); }

// The text of `value` in the encoding `name`; false when the entry cannot give one.
bool DecodeWith(const Bin& value, UText name, inspector_string* text) {
  try {
    // UTF-8 is handled by the value itself, without a converter. A null `text` means the caller
    // only asks whether decoding works.
    if (IsUTF8Name(name)) {
      if (!text) return IsValidUTF8(value.View());
      *text = value.AsInspectorString();
      return true;
    }
    // Must come before the copy, as the buffer holds a name of at most kMaxNameLength bytes and
    // its terminator.
    if (name.Length() > IANANamedTextEncoding::kMaxNameLength) return false;
    char buffer[IANANamedTextEncoding::kMaxNameLength + 1];
    std::memcpy(buffer, name.begin, name.Length());
    buffer[name.Length()] = 0;
    if (std::memchr(buffer, 0, name.Length())) return false;  // a NUL would cut the name
    // With Stop, a byte sequence that is invalid in the encoding fails the entry instead of being
    // replaced, which is what lets the next entry have its turn.
    TextEncoding encoding(buffer, InvalidCharacterAction::Stop);
    UTF8String decoded;
    // A positive code is a failure; `text` is left untouched then.
    if (encoding.ToUTF8(value.View(), decoded).Code() > 0) return false;
    if (text) *text = inspector_string(decoded.AsUText());
    return true;
  } catch (const std::exception&) {
    // Whatever goes wrong, including the exception of AsInspectorString for invalid UTF-8, means
    // only that this entry does not fit.
    return false;
  }
}

// Tries the ";"-separated entries of `list` in order.
bool FirstEncoding(const Bin& value, UText list, inspector_string* text) {
  // The first entry that decodes wins, so order matters. The single byte E9 is not valid UTF-8, so
  // with "UTF-8;ISO-8859-1" the second entry decides and gives "é". Empty entries are passed over,
  // and a list without a fitting entry gives false.
  for (const UText entry : SplitUTextBySeparator(list, UText(";"), true, true)) {
    if (!entry.IsEmpty() && DecodeWith(value, entry, text)) return true;
  }
  return false;
}

int RepresentableIn(void* result, void* index, void* directObject, void*, void*) {
  // Passing no text makes this a pure test over the same entries that RepresentationIn tries.
  return PutBooleanResult(result, FirstEncoding(B(directObject), ValueOf<inspector_string>(index).View(), nullptr));
}

int RepresentationIn(void* result, void* index, void* directObject, void*, void*) {
  // Decoding goes into a local first, so that nothing has been constructed in the result slot if
  // no entry fits and this throws.
  inspector_string text;
  if (!FirstEncoding(B(directObject), ValueOf<inspector_string>(index).View(), &text)) throw UnrepresentableBinaryString();
  new (result) inspector_string(text);
  return 1;
}

// Orders by unsigned byte value, then by length, so 7F comes before 80, and 41 before 41 00.
// Negative, zero and positive are the only meanings of the result; memcmp's size of difference
// says nothing.
int Compare(UText a, UText b) {
  const std::size_t n = std::min(a.Length(), b.Length());
  // An empty view may have null pointers, which memcmp must not be given even for zero bytes.
  if (n) {
    if (const int c = std::memcmp(a.begin, b.begin, n)) return c;
  }
  return a.Length() == b.Length() ? 0 : (a.Length() < b.Length() ? -1 : 1);
}

// The three comparisons share one order, so "<=" holds exactly when "<" or "=" does. They look at
// views, so a run of a longer string equals a separate string with the same bytes.
void Equal(void* r, void* a, void* b, void*) { PutBoolean(r, Compare(B(a).View(), B(b).View()) == 0); }
void Less(void* r, void* a, void* b, void*) { PutBoolean(r, Compare(B(a).View(), B(b).View()) < 0); }
void LessOrEqual(void* r, void* a, void* b, void*) { PutBoolean(r, Compare(B(a).View(), B(b).View()) <= 0); }
void StartsWith(void* r, void* a, void* b, void*) {
  const UText l = B(a).View(), p = B(b).View();
  // The length test guards the memcmp from reading past the left operand. An empty prefix always
  // matches.
  PutBoolean(r, l.Length() >= p.Length() && (p.IsEmpty() || !std::memcmp(l.begin, p.begin, p.Length())));
}
void EndsWith(void* r, void* a, void* b, void*) {
  const UText l = B(a).View(), p = B(b).View();
  // The subtraction is evaluated only after the length test has passed, so it cannot point before
  // the left operand's first byte.
  PutBoolean(r, l.Length() >= p.Length() && (p.IsEmpty() || !std::memcmp(l.end - p.Length(), p.begin, p.Length())));
}
void Contains(void* r, void* a, void* b, void*) {
  const UText l = B(a).View(), p = B(b).View();
  // The search is by bytes and ignores character boundaries: the bytes C3 A9 contain A9.
  PutBoolean(r, p.IsEmpty() || l.View().find(p.View()) != std::string_view::npos);
}
void Concatenate(void* r, void* a, void* b, void*) {
  // Joins the views, so an operand that is a run of a longer string adds only that run.
  PutBinary(r, ConcatenateUText<Binary8Bit>(B(a).View(), B(b).View()).AsUText());
}

void PutText(void* result, UText text) { new (result) inspector_string(text); }

// Serves both the "string" and the "utf8 string" cast; invalid UTF-8 throws from
// AsInspectorString.
void AsString(void* result, void* operand, void*) { new (result) inspector_string(B(operand).AsInspectorString()); }

void UTF16String(void* result, void* operand, void*) {
  // Empty bytes are empty text in these casts, answered before any converter is involved.
  if (B(operand).View().IsEmpty()) return PutText(result, UText());
  PutText(result, BigEndianUTF16BytesToUTF8(B(operand).View()).AsUText());
}

void LocalString(void* result, void* operand, void*) {
  const UText view = B(operand).View();
  if (B(operand).View().IsEmpty()) return PutText(result, UText());
  if (!LocaleIsUTF8()) RequireNoNul(view);  // the C library's conversion would stop at a NUL
  AutoUString<UTF8> text;
  try {
    text = ConvertLocal8BitToUTF8(view);
  } catch (const std::exception&) {
    // A failed conversion leaves this cast as the same exception type that the qvf cast and
    // RepresentationIn use.
    throw UnrepresentableBinaryString();
  }
  PutText(result, text.AsUText());
}

void QvfString(void* result, void* operand, void*) {
  if (B(operand).View().IsEmpty()) return PutText(result, UText());
  UTF8String text;
  try {
    // Unlike DecodeWith, this substitutes for invalid characters rather than stopping at them, so
    // damaged input still gives text.
    TextEncoding encoding(QvfTextEncoding().CName(), InvalidCharacterAction::Substitute, false);
    // Thrown inside the try block; whether or not the handler below catches it, the caller sees
    // the same type.
    if (encoding.ToUTF8(B(operand).View(), text).Code() > 0) throw UnrepresentableBinaryString();
  } catch (const std::exception&) {
    throw UnrepresentableBinaryString();
  }
  PutText(result, text.AsUText());
}

// Takes the storage, which for a plain binary_string is the same as its view.
void FoldBinary(CacheKey& key, const void* value) { key.AddBytes(B(value).Storage()); }
// Releases the heap block of a value too long for the inline buffer.
void DestroyBinary(void* value) { static_cast<Bin*>(value)->~Bin(); }

struct BinaryStringFile {
  // One type and twenty operations: eight properties, seven binary operators and five casts.
  StaticRegistrations<1, 20> r;
  BinaryStringFile() {
    r.Type("binary_string", sizeof(Bin), nullptr, FoldBinary, DestroyBinary);
    r.Property("binary_string", "binary_strings", "string", "", "binary_string", FromText);
    r.Property("byte", "bytes", "integer", "", "binary_string", Byte);
    r.Property("length", "lengths", "", "binary_string", "integer", Length);
    // This phrase and the next share one function, so plain "representable" means representable in
    // UTF-8.
    r.Property("representable", "representables", "", "binary_string", "boolean", RepresentableUTF8);
    r.Property("representable in utf8", "representables in utf8", "", "binary_string", "boolean", RepresentableUTF8);
    r.Property("representable in utf16", "representables in utf16", "", "binary_string", "boolean",
               RepresentableUTF16);
    r.Property("representable in", "representables in", "string", "binary_string", "boolean", RepresentableIn);
    // The first argument is the operator's number, the one AggregateFamily uses for "=", with "<"
    // and "<=" after it.
    r.Binary(6, "binary_string", "binary_string", "boolean", Equal);
    r.Binary(7, "binary_string", "binary_string", "boolean", Less);
    r.Binary(8, "binary_string", "binary_string", "boolean", LessOrEqual);
    r.Binary(9, "binary_string", "binary_string", "boolean", StartsWith);
    r.Binary(10, "binary_string", "binary_string", "boolean", EndsWith);
    r.Binary(11, "binary_string", "binary_string", "boolean", Contains);
    r.Binary(5, "binary_string", "binary_string", "binary_string", Concatenate);
    r.Cast("string", "binary_string", "string", AsString);
    r.Cast("utf8 string", "binary_string", "string", AsString);
    r.Cast("utf16 string", "binary_string", "string", UTF16String);
    r.Cast("local string", "binary_string", "string", LocalString);
    r.Cast("qvf string", "binary_string", "string", QvfString);
    r.Property("representation in", "representations in", "string", "binary_string", "string", RepresentationIn);
  }
};

const BinaryStringFile binaryStringFile;

}  // namespace
