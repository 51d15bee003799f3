// The string type: string constants, "string", "character", "length", the comparisons and
// searches by bytes, "&", the case casts through ICU and the casts to binary_string.
#include <cstdint>
#include <cstring>
#include <new>

#include "data/unicode/icu_case_mapping.h"
#include "relevance/engine/literal_nodes.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/types/binary_string.h"
#include "relevance/types/static_registrations.h"
#include "relevance/types/string_value_access.h"
#include "text/charset/client_transcode.h"
#include "text/charset/text_encoding.h"
#include "text/strings/local_conversions.h"

namespace {

using Str = inspector_string;

const Str& S(const void* value) { return ValueOf<Str>(value); }

// Copy-constructs into raw storage, so `result` must not already hold a live string.
int PutString(void* result, const Str& value) {
  new (result) Str(value);
  return 1;
}
void PutBoolean(void* result, bool value) { *static_cast<unsigned char*>(result) = value ? 1 : 0; }
void PutBinary(void* result, UText bytes) { new (result) binary_string(bytes); }

// Serves twice: as the maker of string constants and as the maker that MakeStringValue calls.
void MakeConstant(void* storage, UText bytes) { new (storage) Str(bytes); }
UText ValueBytes(const void* value) { return S(value).View(); }

int StringOfIndex(void* result, void* index, void*, void*, void*) { return PutString(result, S(index)); }

// The index is the value of one byte: 65 gives "A". A negative index gives no value and 256 or
// more raises NoSuchObject. Index 0 gives a one-byte string holding a NUL, because the length is
// passed explicitly.
int Character(void* result, void* index, void*, void*, void*) {
  const std::int64_t n = ValueOf<std::int64_t>(index);
  if (n < 0) return 0;
  if (n > 255) throw NoSuchObject();
  const char byte = static_cast<char>(n);
  return PutString(result, Str(UText(&byte, 1)));
}

// Start and End are character indices, so this counts characters, not bytes: "é" has length 1
// though it takes two bytes. For a substring it is the length of the part, not of the whole text.
int Length(void* result, void*, void* directObject, void*, void*) {
  *static_cast<std::int64_t*>(result) = S(directObject).End() - S(directObject).Start();
  return 1;
}

// The length test comes first so that memcmp cannot read past the end of `l`. An empty `r` matches
// without a memcmp call, which must not be given null pointers even for zero bytes.
bool StartsWith(UText l, UText r) { return l.Length() >= r.Length() && (r.IsEmpty() || !std::memcmp(l.begin, r.begin, r.Length())); }
// Compares the last r.Length() bytes of `l`: for "abc" and "bc" the comparison begins at byte 1.
// Without the length test the pointer would fall before the text.
bool EndsWith(UText l, UText r) {
  return l.Length() >= r.Length() && (r.IsEmpty() || !std::memcmp(l.end - r.Length(), r.begin, r.Length()));
}
// An empty needle is contained in any text, including an empty one; this differs from FindBytes,
// which reports an empty needle as not found.
bool Contains(UText l, UText r) { return r.IsEmpty() || l.View().find(r.View()) != std::string_view::npos; }

void Equal(void* result, void* l, void* r, void*) { PutBoolean(result, StringEqualsText(S(l), S(r).View())); }
void Less(void* result, void* l, void* r, void*) { PutBoolean(result, StringLessThan(S(l), S(r))); }
void LessOrEqual(void* result, void* l, void* r, void*) { PutBoolean(result, StringLessOrEqual(S(l), S(r))); }
void StartsWithOperator(void* result, void* l, void* r, void*) { PutBoolean(result, StartsWith(S(l).View(), S(r).View())); }
void EndsWithOperator(void* result, void* l, void* r, void*) { PutBoolean(result, EndsWith(S(l).View(), S(r).View())); }
void ContainsOperator(void* result, void* l, void* r, void*) { PutBoolean(result, Contains(S(l).View(), S(r).View())); }

void Concatenate(void* result, void* l, void* r, void*) {
  new (result) Str(Str::Concatenate(S(l).View(), S(r).View()));
}

void Uppercase(void* result, void* operand, void*) { new (result) Str(UTF8ToUpper(S(operand).View()).AsUText()); }
void Lowercase(void* result, void* operand, void*) { new (result) Str(UTF8ToLower(S(operand).View()).AsUText()); }
void Same(void* result, void* operand, void*) { new (result) Str(S(operand)); }

// Strings already hold UTF-8, so the bytes pass through unchanged; that is why "binary_string" and
// "utf8 binary_string" share this function.
void ToBinary(void* result, void* operand, void*) { PutBinary(result, S(operand).View()); }

// A failure derived from std::exception, whether in the conversion or in building the result,
// reaches the evaluator as NoSuchObject.
void ToUTF16Binary(void* result, void* operand, void*) {
  try {
    PutBinary(result, UTF8ToBigEndianUTF16Bytes(S(operand).View()).AsUText());
  } catch (const std::exception&) {
    throw NoSuchObject();
  }
}

void ToLocalBinary(void* result, void* operand, void*) {
  UText view = S(operand).View();
  if (!LocaleIsUTF8()) RequireNoNul(view);  // the C library's conversion would stop at a NUL
  PutBinary(result, ConvertUTF8ToLocal8Bit(view).AsUText());
}

// A character that cannot be converted stops the conversion instead of being replaced. An outcome
// code above zero is thrown as it is, not turned into NoSuchObject, and this happens before the
// result is built, so `result` stays unconstructed on failure.
void ToQvfBinary(void* result, void* operand, void*) {
  TextEncoding encoding(QvfTextEncoding().CName(), InvalidCharacterAction::Stop);
  ByteString converted;
  const CharacterSetResult outcome = encoding.FromUTF8(S(operand).View(), converted);
  if (outcome.Code() > 0) throw outcome;
  PutBinary(result, converted.AsUText());
}

struct StringFile {
  StaticRegistrations<1, 19> r;
  StringFile() {
    // The null parent makes "string" a root type; "substring" names it as its parent and so can
    // stand where a string is expected.
    r.Type("string", sizeof(Str), nullptr, AddStringToKey, DestroyInspectorString);
    r.Property("string", "strings", "string", "", "string", StringOfIndex);
    r.Property("character", "characters", "integer", "", "string", Character);
    r.Property("length", "lengths", "", "string", "integer", Length);
    r.Binary(6, "string", "string", "boolean", Equal);
    r.Binary(7, "string", "string", "boolean", Less);
    r.Binary(8, "string", "string", "boolean", LessOrEqual);
    r.Binary(9, "string", "string", "boolean", StartsWithOperator);
    r.Binary(10, "string", "string", "boolean", EndsWithOperator);
    r.Binary(11, "string", "string", "boolean", ContainsOperator);
    r.Binary(5, "string", "string", "string", Concatenate);
    r.Cast("uppercase", "string", "string", Uppercase);
    r.Cast("lowercase", "string", "string", Lowercase);
    r.Cast("string", "string", "string", Same);
    r.Cast("binary_string", "string", "binary_string", ToBinary);
    r.Cast("utf8 binary_string", "string", "binary_string", ToBinary);
    r.Cast("utf16 binary_string", "string", "binary_string", ToUTF16Binary);
    r.Cast("local binary_string", "string", "binary_string", ToLocalBinary);
    r.Cast("qvf binary_string", "string", "binary_string", ToQvfBinary);
    SetStringConstantMaker(MakeConstant);
    // Connects the other files to this type: before this call StringValueBytes and MakeStringValue
    // raise NoSuchObject.
    SetStringValueAccess({ValueBytes, MakeConstant});
  }
};

// Constructing this object during static initialization is what makes the registrations; nothing
// else refers to it.
const StringFile stringFile;

}  // namespace
