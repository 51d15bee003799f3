// Whether a text given in one named character set converts cleanly into another: the check
// that lets a caller deliver text in the encoding it already has instead of converting it.
#pragma once

#include <string>

#include "text/charset/charset_strings.h"
#include "text/charset/icu_result.h"
#include "text/charset/text_encoding.h"

// The conversion's result, never raised: code 0 when the text converts, else the failure
// (also when the library does not know a name: code and operation "ucnv_open"). Raises
// NamedNotIANAUTF8Encoding when non-ASCII text is to reach a UTF-8 converter through a name
// other than "UTF-8", and ConstDataCapacityExceeded for a target name above 48 bytes.
CharacterSetResult TextInEncoding(const LabelledString& text, const std::string& targetName);
CharacterSetResult TextInEncoding(const LabelledString& text, const IANANamedTextEncoding& target);
