// The encoding check: a real conversion whose output is thrown away, plus the strict UTF-8
// test where the converter would let ill-formed bytes through unchanged.
#include "data/unicode/text_in_encoding.h"

#include <algorithm>

#include "data/unicode/utf8_validation.h"

CharacterSetResult TextInEncoding(const LabelledString& text, const std::string& targetName) {
  try {
    TextEncoding source(text.Encoding().Name(), InvalidCharacterAction::Stop, true);
    TextEncoding target(targetName, InvalidCharacterAction::Stop, true);
    const IANANamedTextEncoding targetLabel{UText(targetName)};
    LabelledString converted;
    CharacterSetResult result = source.Transcode(text, target, converted);
    if (result.Code() > 0 || !target.IsUTF8()) return result;
    if (!CompareTextEncodingNames(targetLabel, IANANamedTextEncoding("UTF-8")) &&
        std::any_of(converted.begin(), converted.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
      throw NamedNotIANAUTF8Encoding();
    return ValidateUTF8(converted.AsUText());
  } catch (const ICUResult& failure) {
    return CharacterSetResult(failure);
  }
}

CharacterSetResult TextInEncoding(const LabelledString& text, const IANANamedTextEncoding& target) {
  return TextInEncoding(text, target.Name().ToStdString());
}
