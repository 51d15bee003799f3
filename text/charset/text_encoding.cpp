// The ICU converter wrapper: opening with the chosen callbacks, name normalisation, and the
// whole-text conversions with a size estimate and one exact retry.
#include "text/charset/text_encoding.h"

#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>

#include <algorithm>
#include <cstring>
#include <langinfo.h>
#include <mutex>
#include <vector>

#include "platform/ascii.h"
#include "platform/lazy_binding.h"
#include "text/strings/utf8_decoding.h"
#include "text/strings/utf8_validity.h"

namespace {

// Names treated as one encoding. PreferredEncodingName turns each into the first entry, so
// encodings opened under different members end up with equal names and Transcode can copy between
// them.
constexpr const char* KoreanGroup[] = {"windows-949-2000", "windows-949", "KS_C_5601-1987", "KS_C_5601-1989",
                                       "KSC_5601",         "csKSC56011987", "korean",       "iso-ir-149",
                                       "ms949",            "x-KSC5601"};
constexpr const char* ThaiGroup[] = {"windows-874-2000", "TIS-620", "windows-874", "MS874", "x-windows-874"};

// The library's comparison ignores case and punctuation, so "MS-949" finds "ms949" without an
// entry of its own.
template <std::size_t N>
bool InGroup(const char* name, const char* const (&group)[N]) {
  return std::any_of(std::begin(group), std::end(group),
                     [name](const char* member) { return ucnv_compareNames(name, member) == 0; });
}

// Runs `call(buffer, capacity, &code)` once with a buffer of max(64, estimate) units and, when
// the library reports that it was too small, once more with exactly the length it reported.
template <typename Unit, typename Call>
ICUResult RunSized(const char* operation, std::size_t estimate, std::vector<Unit>& buffer, Call call) {
  ICUResult result(U_ZERO_ERROR, operation);
  // If the estimate is 100 and the library reports 130, the buffer grows to 130 and the call runs
  // again from the start. The callable must therefore be repeatable: it may not keep a position in
  // the input between the two runs.
  buffer.resize(std::max<std::size_t>(64, estimate));
  UErrorCode code = U_ZERO_ERROR;
  std::int32_t length = call(buffer.data(), static_cast<std::int32_t>(buffer.size()), &code);
  if (code == U_BUFFER_OVERFLOW_ERROR) {
    buffer.resize(std::max<std::size_t>(64, static_cast<std::size_t>(length)));
    code = U_ZERO_ERROR;
    // Passes the reported length and not the buffer's size, which can be larger because of the
    // floor of 64. A result that fills the capacity exactly has no room for a terminator; ICU
    // reports that as a warning, which does not count as failure.
    length = call(buffer.data(), static_cast<std::int32_t>(length), &code);
  }
  result.SetCode(code);
  // After a failure the buffer is emptied, so no partial output can be taken for a result.
  buffer.resize(U_FAILURE(code) ? 0 : static_cast<std::size_t>(length));
  return result;
}

// "UTF-8" as the library compares names: case and the separators '-', '_' and ' ' aside.
bool IsUTF8Spelling(const char* name) {
  // "UTF_8" and "utf 8" match; "utf-80" fails at the fifth letter and "utf" ends with only three
  // matched. A spelling missed here is not lost: it opens a converter, and OpenConverter sets
  // isUTF8_ from the name that converter reports.
  static constexpr char kLetters[] = "utf8";
  std::size_t matched = 0;
  for (; *name; ++name) {
    if (*name == '-' || *name == '_' || *name == ' ') continue;
    const unsigned char c = Ascii::ToLower(static_cast<unsigned char>(*name));
    if (matched == 4 || c != static_cast<unsigned char>(kLetters[matched])) return false;
    ++matched;
  }
  return matched == 4;
}

// Whether the default converter, which the library would take from the locale now, is UTF-8,
// answered without loading the library. The library is held to that answer once it loads, as
// it would have kept the name it computed now.
bool DefaultIsUTF8WithoutLoading() {
  // Once the library is loaded its own default counts, so the answer is false and callers take the
  // longer way. The once_flag keeps repeated calls from registering the hook again.
  if (LazyBinding::IsLoaded("icuuc") || std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) return false;
  static std::once_flag pinned;
  std::call_once(pinned, [] { LazyBinding::WhenLoaded("icuuc", [] { ucnv_setDefaultName("UTF-8"); }); });
  return true;
}

// The 8-bit character set of the process's locale, or null when the locale gives none or only
// ASCII (the library's own default then stands). The library's default cannot stand for an
// 8-bit locale: a library built to take UTF-8 answers UTF-8 whatever the locale says.
const char* LocaleEightBitCharacterSet() {
  // The string belongs to the C library, and a later nl_langinfo or setlocale may overwrite it, so
  // callers must use it at once and not store it.
  const char* codeset = nl_langinfo(CODESET);
  if (!codeset || !*codeset || std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "ANSI_X3.4-1968") == 0)
    return nullptr;
  return codeset;
}

// Keeps a value outside the three known actions off the UTF-8 shortcut, which opens no converter
// and so would never reach the switch in OpenConverter that rejects it.
bool IsKnownAction(InvalidCharacterAction action) {
  return action == InvalidCharacterAction::Stop || action == InvalidCharacterAction::Escape ||
         action == InvalidCharacterAction::Substitute;
}

std::int32_t Capacity(std::size_t count) { return static_cast<std::int32_t>(std::min<std::size_t>(count, INT32_MAX)); }

}  // namespace

// A constructor that throws gets no destructor call, so a converter opened before the failure has
// to be closed here. A null name and an empty one both ask for the default encoding.
TextEncoding::TextEncoding(const char* name, InvalidCharacterAction action, bool stopOnIllegal) : action_(action) {
  try {
    Open(name && *name ? name : nullptr, stopOnIllegal);
  } catch (...) {
    Close();
    throw;
  }
}

TextEncoding::TextEncoding(const std::string& name, InvalidCharacterAction action, bool stopOnIllegal)
    : TextEncoding(name.empty() ? nullptr : name.c_str(), action, stopOnIllegal) {}

// The name arrives as a pair of pointers without a promised terminator, while the library wants a
// C string. The temporary copy lives until the delegated constructor has returned.
TextEncoding::TextEncoding(UText name, InvalidCharacterAction action, bool stopOnIllegal)
    : TextEncoding(name.ToStdString(), action, stopOnIllegal) {}

TextEncoding::~TextEncoding() { Close(); }

// Can be called repeatedly, since the pointer is cleared after closing. The action and
// stopOnIllegal_ are kept.
void TextEncoding::Close() {
  if (converter_) ucnv_close(converter_);
  converter_ = nullptr;
  name_.clear();
  isUTF8_ = false;
}

void TextEncoding::Open(const char* name, bool stopOnIllegal) {
  // The shortcut leaves converter_ null and records stopOnIllegal for later. Well-formed UTF-8 can
  // then be handled without ICU, and Converter() opens a real converter when some call first needs
  // one.
  if (IsKnownAction(action_) && (name ? IsUTF8Spelling(name) : DefaultIsUTF8WithoutLoading())) {
    Close();
    name_ = "UTF-8";
    isUTF8_ = true;
    stopOnIllegal_ = stopOnIllegal;
    return;
  }
  if (!name) {
    if (const char* local = LocaleEightBitCharacterSet()) {
      try {
        // If this attempt fails part way, whatever it left in converter_ is closed by the second
        // OpenConverter below. That call passes a null name, which ICU takes as its default
        // converter.
        OpenConverter(local, stopOnIllegal);
        return;
      } catch (const ICUResult&) {
        // A character set the library does not know: its own default serves.
      }
    }
  }
  OpenConverter(name, stopOnIllegal);
}

UConverter* TextEncoding::Converter() const {
  // Only the UTF-8 shortcut leaves the pointer null, so "UTF-8" is the right name to open. A const
  // call can therefore change the object or throw ICUResult, and one instance must not be used by
  // two threads at once.
  if (!converter_) const_cast<TextEncoding*>(this)->OpenConverter("UTF-8", stopOnIllegal_);
  return converter_;
}

void TextEncoding::OpenConverter(const char* name, bool stopOnIllegal) {
  stopOnIllegal_ = stopOnIllegal;
  UErrorCode code = U_ZERO_ERROR;
  UConverter* opened = ucnv_open(name, &code);
  if (converter_) ucnv_close(converter_);
  // Stored before the code is checked: a failed open yields null, so the member never points at
  // the converter just closed.
  converter_ = opened;
  if (U_FAILURE(code)) throw ICUResult(code, "ucnv_open");

  const char* failed = nullptr;
  // Runs a setup call only while all earlier ones succeeded. That way `failed` names the first
  // operation that went wrong, and the exception below matches the code it carries.
  auto install = [&](const char* operation, auto&& call) {
    if (U_FAILURE(code)) return;
    call();
    if (U_FAILURE(code)) failed = operation;
  };
  auto callbacks = [&](UConverterFromUCallback fromU, UConverterToUCallback toU, const void* context) {
    install("ucnv_setFromUCallBack",
            [&] { ucnv_setFromUCallBack(converter_, fromU, context, nullptr, nullptr, &code); });
    install("ucnv_setToUCallBack", [&] { ucnv_setToUCallBack(converter_, toU, context, nullptr, nullptr, &code); });
  };
  switch (action_) {
    case InvalidCharacterAction::Stop:
      callbacks(UCNV_FROM_U_CALLBACK_STOP, UCNV_TO_U_CALLBACK_STOP, nullptr);
      break;
    case InvalidCharacterAction::Escape:
      callbacks(UCNV_FROM_U_CALLBACK_ESCAPE, UCNV_TO_U_CALLBACK_ESCAPE, UCNV_ESCAPE_UNICODE);
      break;
    case InvalidCharacterAction::Substitute: {
      // The question mark stands in for characters the target set lacks when writing. When
      // reading, the substitute is U+FFFD instead.
      static const UChar question[] = {u'?'};
      install("ucnv_setSubstString", [&] { ucnv_setSubstString(converter_, question, 1, &code); });
      // With UCNV_SUB_STOP_ON_ILLEGAL only unassigned codes are substituted and malformed
      // sequences still stop the conversion. In ISO-8859-6 the unassigned A1 becomes U+FFFD, while
      // 81 20 in Shift_JIS ends with an error.
      callbacks(UCNV_FROM_U_CALLBACK_SUBSTITUTE, UCNV_TO_U_CALLBACK_SUBSTITUTE,
                stopOnIllegal ? UCNV_SUB_STOP_ON_ILLEGAL : nullptr);
      break;
    }
    default:
      code = U_ILLEGAL_ARGUMENT_ERROR;
      failed = "InvalidCharacterAction";
  }
  if (failed) throw ICUResult(code, failed);

  // A separate code, because a converter that cannot give its name is still usable; name_ then
  // keeps its previous value. The comparison below can be exact since the name has been normalised
  // first.
  UErrorCode nameCode = U_ZERO_ERROR;
  if (const char* opened_name = ucnv_getName(converter_, &nameCode); opened_name && U_SUCCESS(nameCode))
    name_ = PreferredEncodingName(opened_name);
  isUTF8_ = name_ == "UTF-8";
}

// UTF-8's answers are the library's own for its UTF-8 converter.
bool TextEncoding::IsSingleByte() const { return !isUTF8_ && ucnv_getType(Converter()) == UCNV_SBCS; }
bool TextEncoding::IsMultiByte() const { return !isUTF8_ && ucnv_getType(Converter()) == UCNV_MBCS; }
// The maximum is counted per UTF-16 unit, not per character: a character outside the basic plane
// takes four bytes but also two units. FromUTF16 and FromUTF8 size their buffers with it.
std::int32_t TextEncoding::MaxCharSize() const { return isUTF8_ ? 3 : ucnv_getMaxCharSize(Converter()); }
std::int32_t TextEncoding::MinCharSize() const { return isUTF8_ ? 1 : ucnv_getMinCharSize(Converter()); }

// Looks up the stored name, so no converter is opened for it. An ambiguous alias is only a warning
// to the library and still gives an answer; no answer gives an empty string.
std::string TextEncoding::StandardName(const char* standard) const {
  UErrorCode code = U_ZERO_ERROR;
  const char* alias = ucnv_getStandardName(name_.c_str(), standard, &code);
  return alias && U_SUCCESS(code) ? std::string(alias) : std::string();
}

// Asks the converter for the bytes it stopped at, so it has to run before that converter is reset
// or used again. The length is a signed 8-bit value passed both ways, which is why the buffer
// holds 127. Without those bytes the plain result is returned.
CharacterSetResult TextEncoding::FailureToUnicode(const ICUResult& result) const {
  char bytes[127];
  std::int8_t length = sizeof bytes;
  UErrorCode code = U_ZERO_ERROR;
  ucnv_getInvalidChars(Converter(), bytes, &length, &code);
  if (U_FAILURE(code)) return CharacterSetResult(result);
  return CharacterSetResult::FromConversion(result, bytes, static_cast<std::size_t>(length));
}

CharacterSetResult TextEncoding::FailureFromUnicode(const ICUResult& result) const {
  UChar units[127];
  std::int8_t length = 127;
  UErrorCode code = U_ZERO_ERROR;
  ucnv_getInvalidUChars(Converter(), units, &length, &code);
  if (U_FAILURE(code)) return CharacterSetResult(result);
  return CharacterSetResult::FromICUResult(result, units, static_cast<std::size_t>(length));
}

namespace {

// A copy of `converter` with its reading state.
UConverter* CloneConverter(const UConverter* converter) {
  UErrorCode code = U_ZERO_ERROR;
#if U_ICU_VERSION_MAJOR_NUM >= 71
  UConverter* copy = ucnv_clone(converter, &code);
#else
  UConverter* copy = ucnv_safeClone(converter, nullptr, nullptr, &code);
#endif
  // The older call reports a copy it allocated itself as a warning, so only a real failure code or
  // a null copy counts as an error.
  if (U_FAILURE(code) || !copy) {
    if (copy) ucnv_close(copy);
    throw ICUResult(U_FAILURE(code) ? code : U_MEMORY_ALLOCATION_ERROR, "ucnv_clone");
  }
  return copy;
}

// A copy of `state` (or of the converter in `slot`, reset, for none) put in the slot's place
// for a scope: the converter's own state stays as it was.
class ConverterCopyInPlace {
 public:
  // The slot is changed last: if cloning throws, the destructor does not run and the owner's
  // converter is still in place. Without a state the slot must already hold a converter to copy.
  ConverterCopyInPlace(UConverter* state, UConverter*& slot) : slot_(slot), own_(slot) {
    UConverter* copy = CloneConverter(state ? state : slot);
    if (!state) ucnv_resetToUnicode(copy);
    slot_ = copy;
  }
  // Restores the original even when it was null, as it can be for UTF-8 that has not yet opened a
  // converter.
  ~ConverterCopyInPlace() {
    ucnv_close(slot_);
    slot_ = own_;
  }
  ConverterCopyInPlace(const ConverterCopyInPlace&) = delete;
  ConverterCopyInPlace& operator=(const ConverterCopyInPlace&) = delete;

 private:
  UConverter*& slot_;
  UConverter* own_;
};

}  // namespace

TextEncoding::ReadingState::~ReadingState() {
  if (converter_) ucnv_close(converter_);
}

// The source is left null, which the reading methods treat as the start of a text. The
// self-assignment test keeps the converter from being closed and then lost.
TextEncoding::ReadingState& TextEncoding::ReadingState::operator=(ReadingState&& other) noexcept {
  if (this != &other) {
    if (converter_) ucnv_close(converter_);
    converter_ = other.converter_;
    other.converter_ = nullptr;
  }
  return *this;
}

// True for encodings where earlier bytes change the meaning of later ones. In ISO-2022-JP an
// escape sequence decides whether the next bytes are ASCII or halves of two-byte characters.
// Shift_JIS needs two bytes for some characters but is not counted, as nothing carries over once a
// character is complete.
bool TextEncoding::IsStateful() const {
  if (isUTF8_) return false;
  switch (ucnv_getType(Converter())) {
    case UCNV_ISO_2022:
    case UCNV_HZ:
    case UCNV_UTF7:
    case UCNV_IMAP_MAILBOX:
    case UCNV_EBCDIC_STATEFUL:
    case UCNV_SCSU:
    case UCNV_BOCU1:
    case UCNV_LMBCS_1:
    case UCNV_LMBCS_2:
    case UCNV_LMBCS_3:
    case UCNV_LMBCS_4:
    case UCNV_LMBCS_5:
    case UCNV_LMBCS_6:
    case UCNV_LMBCS_8:
    case UCNV_LMBCS_11:
    case UCNV_LMBCS_16:
    case UCNV_LMBCS_17:
    case UCNV_LMBCS_18:
    case UCNV_LMBCS_19:
      return true;
    default:
      return false;
  }
}

TextEncoding::ReadingState TextEncoding::StartReading() {
  ReadingState state;
  state.converter_ = CloneConverter(Converter());
  ucnv_resetToUnicode(state.converter_);
  return state;
}

void TextEncoding::ReadOn(ReadingState& state, UText piece) {
  if (!state.converter_) state = StartReading();
  // The decoded units are thrown away; only the converter's progress matters. On overflow the loop
  // goes round with `source` where the library left it, so a piece of any length passes through
  // 512 units.
  UChar scratch[512];
  const char* source = piece.begin;
  for (;;) {
    UChar* target = scratch;
    UErrorCode code = U_ZERO_ERROR;
    // Flush is false, so a piece that ends inside a character leaves its first bytes waiting in
    // the state for the next piece.
    ucnv_toUnicode(state.converter_, &target, scratch + 512, &source, piece.end, nullptr, false, &code);
    if (code != U_BUFFER_OVERFLOW_ERROR) break;
  }
}

TextEncoding::CharacterPrefix TextEncoding::WholeCharacterPrefixFrom(const ReadingState& state, UText input,
                                                                     std::size_t unitSize) {
  // No state means the start of the text. Otherwise the scan runs on a copy and must not reset it,
  // or the shift state carried over from earlier pieces would be lost.
  if (!state.converter_) return WholeCharacterPrefix(input, unitSize);
  ConverterCopyInPlace copy(state.converter_, converter_);
  return WholeCharacterPrefix(input, unitSize, false);
}

// Converts one piece as it reads after everything already fed to `state`, which itself does not
// move. To go on, the caller passes the same piece to ReadOn.
CharacterSetResult TextEncoding::ToUTF8From(const ReadingState& state, UText input, UTF8String& output, bool last) {
  if (!state.converter_ && last) return ToUTF8(input, output);
  // UTF-8 has no shift state, so a piece stands alone. It should be cut at a character boundary,
  // since ToUTF8 takes a split character for a truncated one.
  if (isUTF8_) return ToUTF8(input, output);
  Converter();
  ConverterCopyInPlace copy(state.converter_, converter_);
  std::vector<UChar> units(std::max<std::size_t>(64, input.Length() * 2 + 16));
  std::size_t made = 0;
  const char* source = input.begin;
  UErrorCode code = U_ZERO_ERROR;
  for (;;) {
    // Recomputed on each round, because growing the vector may move its storage; `made` is the
    // position that survives.
    UChar* target = units.data() + made;
    code = U_ZERO_ERROR;
    // With `last` set, bytes left over from an incomplete character are an error; otherwise they
    // are accepted without one.
    ucnv_toUnicode(converter_, &target, units.data() + units.size(), &source, input.end, nullptr, last, &code);
    made = static_cast<std::size_t>(target - units.data());
    if (code != U_BUFFER_OVERFLOW_ERROR) break;
    units.resize(units.size() * 2);
  }
  // The failing bytes are read while the copy is still in the slot. After the scope ends,
  // converter_ would be the original, which never saw them.
  if (U_FAILURE(code)) return FailureToUnicode(ICUResult(code, "ucnv_toUnicode"));
  UTF16String pivot;
  AssignUnits(pivot, units.data(), made);
  try {
    TextEncoding utf8("UTF-8", action_, true);
    ByteString bytes;
    CharacterSetResult result = utf8.FromUTF16(TextOf(pivot), bytes);
    if (result.IsSuccess()) AssignUnits(output, bytes.begin(), bytes.Size());
    return result;
  } catch (const ICUResult& failure) {
    return CharacterSetResult(failure);
  }
}

// Measures how many leading bytes form whole characters. For 41 E2 82 in UTF-8 the first byte
// counts, the other two are cut off, and the answer is length 1 with one character. Malformed
// bytes add to the length but not to the character count.
TextEncoding::CharacterPrefix TextEncoding::WholeCharacterPrefix(UText input, std::size_t unitSize, bool fromStart) {
  CharacterPrefix prefix;
  UConverter* converter = Converter();
  // Read from a clean state (or the one given), kept from one character to the next as a
  // conversion keeps it, and left clean for the next conversion.
  if (fromStart) ucnv_resetToUnicode(converter);
  const char* at = input.begin;
  while (at < input.end) {
    const char* source = at;
    UErrorCode code = U_ZERO_ERROR;
    ucnv_getNextUChar(converter, &source, input.end, &code);
    if (code == U_TRUNCATED_CHAR_FOUND) break;
    if (U_FAILURE(code)) {
      ucnv_resetToUnicode(converter);
      // Steps over one unit of malformed input, at least one byte so the loop moves on and never
      // past the end. With a unit of 2, three remaining bytes give a step of 2 and one remaining
      // byte a step of 1.
      source = at + std::min<std::size_t>(std::max<std::size_t>(unitSize, 1), static_cast<std::size_t>(input.end - at));
    } else {
      ++prefix.characters;
    }
    at = source;
    prefix.length = static_cast<std::size_t>(at - input.begin);
  }
  ucnv_resetToUnicode(converter);
  return prefix;
}

// One unit per input byte is the first guess; RunSized makes up for encodings that need more. The
// output is assigned only after success.
CharacterSetResult TextEncoding::ToUTF16(UText input, UTF16String& output) {
  std::vector<UChar> buffer;
  ICUResult result = RunSized<UChar>("ucnv_toUChars", input.Length(), buffer, [&](UChar* out, std::int32_t n, UErrorCode* code) {
    return ucnv_toUChars(Converter(), out, n, input.begin, Capacity(input.Length()), code);
  });
  if (!result.IsSuccess()) return FailureToUnicode(result);
  AssignUnits(output, buffer.data(), buffer.size());
  return CharacterSetResult(result);
}

CharacterSetResult TextEncoding::FromUTF16(UText16 input, ByteString& output) {
  std::vector<char> buffer;
  // The 10 extra units leave room for shift sequences. Five units into a one-byte encoding give
  // 15, which RunSized raises to 64.
  std::size_t estimate = (input.Length() + 10) * static_cast<std::size_t>(MaxCharSize());
  ICUResult result = RunSized<char>("ucnv_fromUChars", estimate, buffer, [&](char* out, std::int32_t n, UErrorCode* code) {
    return ucnv_fromUChars(Converter(), out, n, input.begin, Capacity(input.Length()), code);
  });
  if (!result.IsSuccess()) return FailureFromUnicode(result);
  AssignUnits(output, buffer.data(), buffer.size());
  return CharacterSetResult(result);
}

CharacterSetResult TextEncoding::ToUTF8(UText input, UTF8String& output) {
  // Answered before any converter is needed, so empty input does not cause one to be opened.
  if (input.IsEmpty()) {
    AssignUnits(output, input.begin, input.Length());
    return CharacterSetResult();
  }
  if (isUTF8_) {
    // Well-formed UTF-8 is copied. Malformed bytes fail where the library would stop at them
    // (every malformed UTF-8 sequence is illegal to it), else the library substitutes or
    // escapes them as for any other character set.
    const std::size_t valid = ValidUTF8PrefixLength(input);
    if (valid == input.Length()) {
      AssignUnits(output, input.begin, input.Length());
      return CharacterSetResult();
    }
    if (action_ == InvalidCharacterAction::Stop || (action_ == InvalidCharacterAction::Substitute && stopOnIllegal_))
      return MalformedUTF8(input, valid);
  }
  if (action_ == InvalidCharacterAction::Substitute) {
    std::vector<char> buffer;
    // Goes straight to UTF-8 without a UTF-16 copy in between. Three bytes for each input byte is
    // a starting size: 7 bytes give 51, raised to 64.
    ICUResult result = RunSized<char>("ucnv_toAlgorithmic", (input.Length() + 10) * 3, buffer,
                                      [&](char* out, std::int32_t n, UErrorCode* code) {
                                        return ucnv_toAlgorithmic(UCNV_UTF8, Converter(), out, n, input.begin,
                                                                  Capacity(input.Length()), code);
                                      });
    if (!result.IsSuccess()) return FailureToUnicode(result);
    AssignUnits(output, buffer.data(), buffer.size());
    return CharacterSetResult(result);
  }
  // The other actions take two steps. A failure in the first reports the offending input bytes,
  // one in the second the UTF-16 units that could not be written.
  UTF16String pivot;
  CharacterSetResult result = ToUTF16(input, pivot);
  if (!result.IsSuccess()) return result;
  try {
    TextEncoding utf8("UTF-8", action_, true);
    ByteString bytes;
    result = utf8.FromUTF16(TextOf(pivot), bytes);
    if (result.IsSuccess()) AssignUnits(output, bytes.begin(), bytes.Size());
    return result;
  } catch (const ICUResult& failure) {
    return CharacterSetResult(failure);
  }
}

CharacterSetResult TextEncoding::FromUTF8(UText input, ByteString& output) {
  // With UTF-8 as the target the bytes are copied as they stand, malformed ones included, so
  // success here does not show that the text is well formed.
  if (input.IsEmpty() || isUTF8_) {
    AssignUnits(output, input.begin, input.Length());
    return CharacterSetResult();
  }
  if (action_ == InvalidCharacterAction::Substitute) {
    std::vector<char> buffer;
    std::size_t estimate = (input.Length() + 10) * static_cast<std::size_t>(MaxCharSize());
    ICUResult result = RunSized<char>("ucnv_fromAlgorithmic", estimate, buffer,
                                      [&](char* out, std::int32_t n, UErrorCode* code) {
                                        return ucnv_fromAlgorithmic(Converter(), UCNV_UTF8, out, n, input.begin,
                                                                    Capacity(input.Length()), code);
                                      });
    if (!result.IsSuccess()) return FailureFromUnicode(result);
    AssignUnits(output, buffer.data(), buffer.size());
    return CharacterSetResult(result);
  }
  UTF16String pivot;
  // Opening the helper's converter can throw, and this turns the exception into a result, so that
  // callers find conversion failures in one place.
  try {
    TextEncoding utf8("UTF-8", action_, true);
    CharacterSetResult result = utf8.ToUTF16(input, pivot);
    if (!result.IsSuccess()) return result;
  } catch (const ICUResult& failure) {
    return CharacterSetResult(failure);
  }
  return FromUTF16(TextOf(pivot), output);
}

CharacterSetResult TextEncoding::FromUTF8Named(UText input, LabelledString& output) {
  ByteString bytes;
  CharacterSetResult result = FromUTF8(input, bytes);
  if (result.IsSuccess()) AssignLabelled(output, name_, TextOf(bytes));
  return result;
}

CharacterSetResult TextEncoding::Transcode(const LabelledString& input, TextEncoding& target, LabelledString& output) {
  // The output is cleared before the input is read, so the two must be different objects. A failed
  // conversion leaves it empty.
  AssignLabelled(output, {}, UText());
  UText bytes = TextOf(input);
  // Equal names mean a plain copy: the bytes are not checked and the input keeps its own label.
  if (name_ == target.name_) {
    AssignLabelled(output, LabelOf(input), bytes);
    return CharacterSetResult();
  }
  if (isUTF8_) {
    // A label that does not name UTF-8 is accepted only while the bytes are pure ASCII. A single
    // byte of 80 or above throws instead of returning a result.
    if (!LabelNamesUTF8(input) && std::any_of(bytes.begin, bytes.end, [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
      throw NamedNotIANAUTF8Encoding();
    return target.FromUTF8Named(bytes, output);
  }
  if (!target.isUTF8_) {
    UTF16String pivot;
    CharacterSetResult result = ToUTF16(bytes, pivot);
    if (!result.IsSuccess()) return result;
    ByteString converted;
    result = target.FromUTF16(TextOf(pivot), converted);
    if (result.IsSuccess()) AssignLabelled(output, target.name_, TextOf(converted));
    return result;
  }
  UTF8String converted;
  CharacterSetResult result = ToUTF8(bytes, converted);
  if (result.IsSuccess()) AssignLabelled(output, target.name_, TextOf(converted));
  return result;
}

CharacterSetResult TextEncoding::ConvertTo(TextEncoding& target, const char*& source, const char* sourceLimit,
                                           char*& output, char* outputLimit, UChar* pivotStart, UChar*& pivotSource,
                                           UChar*& pivotTarget, UChar* pivotLimit) {
  ICUResult result(U_ZERO_ERROR, "ucnv_convertEx");
  UErrorCode code = U_ZERO_ERROR;
  // Flushing starts only when the source was already used up on entry, so after the last bytes the
  // caller makes one more call with an empty source. The converters are not reset between calls,
  // and the pivot pointers must be handed back unchanged.
  bool flush = source == sourceLimit;
  ucnv_convertEx(target.Converter(), Converter(), &output, outputLimit, &source, sourceLimit, pivotStart,
                 &pivotSource, &pivotTarget, pivotLimit, false, flush, &code);
  result.SetCode(code);
  // A full output buffer is not a fault here: the caller empties it and calls again.
  if (code == U_BUFFER_OVERFLOW_ERROR || result.IsSuccess()) return CharacterSetResult(result);
  // If nothing has been taken out of the pivot yet, the failure is put down to reading the source,
  // otherwise to writing the target.
  return pivotStart == pivotSource ? FailureToUnicode(result) : target.FailureFromUnicode(result);
}

// Returns an empty string when neither the library nor the Thai group knows the name, which
// PreferredEncodingName answers by keeping the name as given.
std::string IANANameOfEncoding(const std::string& name) {
  UErrorCode code = U_ZERO_ERROR;
  const char* iana = ucnv_getStandardName(name.c_str(), "IANA", &code);
  if (iana && U_SUCCESS(code)) return iana;
  if (InGroup(name.c_str(), ThaiGroup)) return "windows-874-2000";
  return {};
}

std::string PreferredEncodingName(const std::string& name) {
  // Tested before the IANA lookup, because some members have IANA names of their own and would
  // otherwise stay distinct.
  if (InGroup(name.c_str(), KoreanGroup)) return "windows-949-2000";
  std::string iana = IANANameOfEncoding(name);
  return iana.empty() ? name : iana;
}

std::string DefaultConverterEncodingName() {
  // Follows the same order as Open does for a null name, so the result agrees with the encoding a
  // default TextEncoding would use.
  if (DefaultIsUTF8WithoutLoading()) return "UTF-8";
  if (const char* local = LocaleEightBitCharacterSet()) {
    try {
      return TextEncoding(local, InvalidCharacterAction::Stop, true).Name();
    } catch (const ICUResult&) {
      // Unknown to the library: its own default serves.
    }
  }
  return PreferredEncodingName(ucnv_getDefaultName());
}

CharacterSetResult TextEncoding::MalformedUTF8(UText input, std::size_t valid) {
  // Bytes that end inside a character are cut off rather than malformed, as the library says
  // of every other character set.
  const auto* bad = reinterpret_cast<const unsigned char*>(input.begin + valid);
  char32_t ignored;
  // Requires `valid` to be less than the input's length, which ToUTF8 ensures. For 61 E2 82 the
  // valid length is 1, the rest is cut off and both bytes are reported. For 61 FF 62 the FF is
  // illegal and reported alone.
  const bool cutOff = Utf8Decoding::DecodeStep(bad, reinterpret_cast<const unsigned char*>(input.end), ignored) ==
                      Utf8Decoding::kIncomplete;
  return CharacterSetResult::FromConversion(
      ICUResult(cutOff ? U_TRUNCATED_CHAR_FOUND : U_ILLEGAL_CHAR_FOUND, "ucnv_toUnicode"), input.begin + valid,
      cutOff ? input.Length() - valid : 1);
}

ByteString ConvertUTF8ToNamedEncoding(UText encodingName, UText utf8, InvalidCharacterAction action) {
  // An encoding that cannot be opened throws ICUResult here, while text that cannot be converted
  // throws the CharacterSetResult below.
  TextEncoding encoding(encodingName, action);
  ByteString converted;
  CharacterSetResult result = encoding.FromUTF8(utf8, converted);
  if (!result.IsSuccess()) throw result;
  return converted;
}
