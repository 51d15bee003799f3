// Facts about character-set names that are not conversions: whether two names denote one
// character set, the canonical form of a name, the character sets the library offers, the
// Windows code-page names, and the start-up of the process locale and of the library.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/text_range.h"
#include "text/charset/charset_strings.h"
#include "text/charset/icu_result.h"

// True when both names denote the same character set. ASCII names compare by their
// normalised forms (ignoring case, punctuation and leading zeros); others byte for byte,
// ignoring the case of ASCII letters. Two empty names are equivalent.
bool EncodingNamesEquivalent(UText a, UText b);
// The normalised form of an ASCII name; other names unchanged.
ByteString CanonicalEncodingName(UText name);
// The IANA names of all the library's converters, sorted, each once.
void ListAvailableEncodings(std::vector<std::string>& names);

bool IsWindowsCodePageName(UText name);
void WindowsCodePageNames(std::set<std::string>& names);

// The LC_CTYPE locale to run with: the current one when usable (2 characters or more, not
// "POSIX", not "C.*"), else the variable LC_CTYPE, else LANG; "POSIX" or too short becomes
// "en", and "C.<set>" becomes "en.<set>". Null arguments stand for unset values.
std::string ChooseLocaleCandidate(const char* current, const char* lcCtype, const char* lang);

// Sets the locale from the environment, switches LC_CTYPE to the chosen candidate and starts
// the library (result operation "u_init"). A candidate that is not installed falls back to
// "C.UTF-8", so the process still reads UTF-8 rather than ASCII; `log` hears of the fallback.
// A `configured` character-type locale (the program's own setting) takes the candidate's place
// when the machine has it. Runs once, on the main thread, before any converter is opened.
ICUResult InitializeProcessLocale(const std::function<void(UText)>& log = {}, const std::string& configured = {});

// The version of the linked converter library, "72.1".
std::string LinkedICUVersion();
