// TextEncoding: one ICU converter for a character set chosen at run time by name, with a
// fixed choice of what happens at characters that cannot be converted, a normalised name,
// and conversions between that character set and UTF-8 or UTF-16 that answer a
// CharacterSetResult instead of raising for bad input. Not synchronised: one thread at a time.
// UTF-8, which is mostly copied or checked as it is, opens its converter only for a
// conversion that needs one, so a run that converts nothing never loads the library.
#pragma once

#include <cstdint>
#include <string>

#include <unicode/ucnv.h>

#include "platform/exceptions/debuggable_exception.h"
#include "platform/text_range.h"
#include "text/charset/icu_result.h"
#include "text/charset/charset_strings.h"

enum class InvalidCharacterAction : std::int32_t {
  // Stop with an error at the first malformed or unmappable character.
  Stop = 0,
  // Decoding writes %XNN per offending byte; encoding writes {U+XXXX}.
  Escape = 1,
  // Decoding writes the replacement character; encoding writes "?".
  Substitute = 2,
};

// Text labelled with a name other than UTF-8 was to be read as UTF-8 and is not pure ASCII.
struct NamedNotIANAUTF8Encoding : DebuggableException {};

class TextEncoding {
 public:
  // No name (null or empty) opens the library's default converter. `stopOnIllegal` matters
  // only for Substitute: set, malformed input still fails and only unassigned characters are
  // substituted. Raises ICUResult when the converter cannot be opened or set up.
  TextEncoding(const char* name, InvalidCharacterAction action, bool stopOnIllegal = true);
  TextEncoding(const std::string& name, InvalidCharacterAction action, bool stopOnIllegal = true);
  TextEncoding(UText name, InvalidCharacterAction action, bool stopOnIllegal = true);
  ~TextEncoding();
  TextEncoding(const TextEncoding&) = delete;
  TextEncoding& operator=(const TextEncoding&) = delete;

  void Open(const char* name, bool stopOnIllegal);

  const std::string& Name() const { return name_; }
  bool IsUTF8() const { return isUTF8_; }
  InvalidCharacterAction Action() const { return action_; }
  bool IsSingleByte() const;
  bool IsMultiByte() const;
  std::int32_t MaxCharSize() const;
  std::int32_t MinCharSize() const;
  // The human description of a common character set name (case matters); empty when the
  // name is not one of them.
  static const std::string& DescribeName(const std::string& name);

  // The name's alias in the naming standard `standard` ("IANA", "MIME"); empty when none.
  std::string StandardName(const char* standard) const;

  // How far whole characters reach from the start of `input`, read one after the other: the
  // length of the longest prefix that ends between characters, and how many characters it
  // holds. A unit of `unitSize` bytes that is no character counts as one unit on its own, so
  // that bad bytes stay where they are; a character cut off by the input's end ends the
  // prefix. Meant for a converter that stops at bad input: one that substitutes takes every
  // byte as a character.
  struct CharacterPrefix {
    std::size_t length = 0;
    std::size_t characters = 0;
  };
  CharacterPrefix WholeCharacterPrefix(UText input, std::size_t unitSize) { return WholeCharacterPrefix(input, unitSize, true); }

  // Reading a text that comes in pieces, for the character sets whose reading depends on what
  // came before (escape sequences or shifts switch the set: ISO-2022, HZ, UTF-7, stateful
  // EBCDIC). A ReadingState is a copy of the converter as it stands after the pieces read;
  // a piece read from it starts where the one before ended.
  bool IsStateful() const;
  class ReadingState {
   public:
    ReadingState() = default;
    ~ReadingState();
    ReadingState(ReadingState&& other) noexcept : converter_(other.converter_) { other.converter_ = nullptr; }
    ReadingState& operator=(ReadingState&& other) noexcept;
    explicit operator bool() const { return converter_ != nullptr; }

   private:
    friend class TextEncoding;
    UConverter* converter_ = nullptr;
  };
  // The state at a text's start.
  ReadingState StartReading();
  // Moves `state` past `piece`; a character the piece's end cuts off stays pending in it.
  void ReadOn(ReadingState& state, UText piece);
  // As WholeCharacterPrefix and ToUTF8 for the piece that follows `state`, which stays as it
  // is. `last` ends the text: a character left pending then fails as cut off.
  CharacterPrefix WholeCharacterPrefixFrom(const ReadingState& state, UText input, std::size_t unitSize);
  CharacterSetResult ToUTF8From(const ReadingState& state, UText input, UTF8String& output, bool last);

  // Each replaces `output`; on failure the output's content is unspecified unless noted.
  // Input in UTF-8 is checked like any other: with Stop, malformed bytes fail as a conversion
  // would, naming the first of them, and bytes that end inside a character fail as cut off
  // (U_TRUNCATED_CHAR_FOUND).
  CharacterSetResult ToUTF8(UText input, UTF8String& output);
  // Only the bytes are read; the label is ignored.
  CharacterSetResult ToUTF8(const LabelledString& input, UTF8String& output) { return ToUTF8(TextOf(input), output); }
  CharacterSetResult FromUTF8(UText input, ByteString& output);
  // On failure the output is left untouched.
  CharacterSetResult FromUTF8Named(UText input, LabelledString& output);
  CharacterSetResult ToUTF16(UText input, UTF16String& output);
  CharacterSetResult FromUTF16(UText16 input, ByteString& output);
  // Called on the source encoding.
  CharacterSetResult Transcode(const LabelledString& input, TextEncoding& target, LabelledString& output);

  // One step of a streaming conversion into `target`'s character set through the caller's
  // UTF-16 pivot; advances the positions. Code 15 (buffer overflow) means: make room and call
  // again. Flushes when the source is already used up.
  CharacterSetResult ConvertTo(TextEncoding& target, const char*& source, const char* sourceLimit, char*& output,
                               char* outputLimit, UChar* pivotStart, UChar*& pivotSource, UChar*& pivotTarget,
                               UChar* pivotLimit);

 private:
  CharacterPrefix WholeCharacterPrefix(UText input, std::size_t unitSize, bool fromStart);
  void Close();
  void OpenConverter(const char* name, bool stopOnIllegal);
  // The converter, opened now when UTF-8 put it off.
  UConverter* Converter() const;
  CharacterSetResult FailureToUnicode(const ICUResult& result) const;
  CharacterSetResult FailureFromUnicode(const ICUResult& result) const;
  // The failure of UTF-8 input whose first `valid` bytes are well-formed.
  static CharacterSetResult MalformedUTF8(UText input, std::size_t valid);

  bool isUTF8_ = false;
  std::string name_;
  mutable UConverter* converter_ = nullptr;
  bool stopOnIllegal_ = true;
  InvalidCharacterAction action_;
};

// The name's IANA name, "windows-874-2000" for the Thai group without one, else empty.
std::string IANANameOfEncoding(const std::string& name);
// The normalised form of a name: "windows-949-2000" for the Korean group, else its IANA
// name when it has one, else the name as given.
std::string PreferredEncodingName(const std::string& name);
// The normalised name of the library's default converter (from the process locale).
std::string DefaultConverterEncodingName();

// UTF-8 text in the named character set. Raises the conversion's CharacterSetResult when it
// reports characters it could not convert (with Substitute they become "?" instead).
ByteString ConvertUTF8ToNamedEncoding(UText encodingName, UText utf8, InvalidCharacterAction action);
