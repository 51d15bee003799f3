// Descriptions, comparison and listing of character-set names, and the locale start-up.
#include "text/charset/charset_names.h"

#include <unicode/uclean.h>
#include <unicode/ucnv.h>
#include <unicode/uversion.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <utility>

#include "platform/lazy_binding.h"
#include "text/charset/text_encoding.h"

// Answers questions about character-set names from fixed tables and from the library's converters,
// and starts the process locale. Name comparison and canonical naming first try to turn the name
// into ASCII, since the library's name functions take plain char strings, and treat a name that
// fails this as opaque text. The start-up path runs from InitializeProcessLocale through
// ChooseLocaleCandidate to StartLibrary, which starts the library at once or leaves that to its
// first load. The tables are function-local statics, so references to them stay valid between
// calls.
const std::string& TextEncoding::DescribeName(const std::string& name) {
  using Row = std::pair<std::string, std::string>;
  static const std::vector<Row> table = {
      {"ANSI_X3.4-1968", "US-ASCII"},
      {"Big5", "Traditional Chinese, windows-950"},
      {"Big5-HKSCS", "Hong Kong Supplementary Character Set"},
      {"EUC-KR", "Korean, windows-51949"},
      {"Extended_UNIX_Code_Packed_Format_for_Japanese", "Japanese, EUC-JP"},
      {"GB_2312-80", "Chinese"},
      {"gb18030", "Simplified Chinese, windows-54936"},
      {"GB2312", "Simplified Chinese, EUC-CN"},
      {"GBK", "Simplified Chinese, windows-936"},
      {"ISO_8859-1:1987", "Latin 1"},
      {"ISO_8859-2:1987", "Latin 2"},
      {"ISO_8859-3:1988", "Latin 3"},
      {"ISO_8859-4:1988", "Latin 4"},
      {"ISO_8859-5:1988", "Cyrillic, windows-28595"},
      {"ISO_8859-6:1987", "Arabic, windows-28596"},
      {"ISO_8859-7:1987", "Greek, windows-28597"},
      {"ISO_8859-8:1988", "Hebrew, windows-28598"},
      {"ISO_8859-9:1989", "Latin 5, windows-28599"},
      {"ISO-8859-10", "Latin 6"},
      {"ISO-8859-13", "Latin 7, windows-28603"},
      {"ISO-8859-14", "Latin 8"},
      {"ISO-8859-15", "Latin 9, windows-28605"},
      {"KOI8-R", "Russian, windows-20866"},
      {"KOI8-U", "Ukrainian, windows-21866"},
      {"Shift_JIS", "Kanji, windows-932"},
      {"TIS-620", "Thai, windows-874"},
      {"windows-1250", "Latin 2 / Central European"},
      {"windows-1251", "Cyrillic"},
      {"windows-1252", "Latin 1 / Western European"},
      {"windows-1253", "Greek"},
      {"windows-1254", "Turkish"},
      {"windows-1255", "Hebrew"},
      {"windows-1256", "Arabic"},
      {"windows-1257", "Baltic"},
      {"windows-1258", "Vietnamese"},
      {"windows-874-2000", "Thai, TIS-620"},
      {"", ""},
  };
  // The match is exact, case included: "ISO-8859-10" gives "Latin 6", but "iso-8859-10" runs on to
  // the empty last row, which ends the scan with an empty description.
  for (const Row& row : table)
    if (row.first == name || row.first.empty()) return row.second;
  return table.back().second;
}

namespace {

// Both names as ASCII, or false when either is not.
bool BothAscii(UText a, UText b, std::string& asciiA, std::string& asciiB) {
  TextEncoding ascii("US-ASCII", InvalidCharacterAction::Stop, true);
  ByteString converted;
  // A false return can leave asciiA filled or both outputs untouched, so they count only after
  // true.
  if (!ascii.FromUTF8(a, converted).IsSuccess()) return false;
  asciiA = TextOf(converted).ToStdString();
  if (!ascii.FromUTF8(b, converted).IsSuccess()) return false;
  asciiB = TextOf(converted).ToStdString();
  return true;
}

const std::set<std::string>& WindowsCodePages() {
  static const std::set<std::string> names = {
      "windows-1250", "windows-1251", "windows-1252", "windows-1253", "windows-1254",
      "windows-1255", "windows-1256", "windows-1257", "windows-1258", "windows-874",
      "windows-932",  "windows-936",  "windows-949",  "windows-950"};
  return names;
}

// The length test is what rejects plain "C"; rfind from position 0 looks only at the start of the
// name.
bool UsableLocale(const std::string& name) { return name.size() >= 2 && name != "POSIX" && name.rfind("C.", 0) != 0; }

}  // namespace

bool EncodingNamesEquivalent(UText a, UText b) {
  // Settling empty names here means an empty name never equals a non-empty one, whatever the later
  // steps would make of it.
  if (a.IsEmpty()) return b.IsEmpty();
  if (b.IsEmpty()) return false;
  std::string asciiA, asciiB;
  if (BothAscii(a, b, asciiA, asciiB))
    return ucnv_compareNames(PreferredEncodingName(asciiA).c_str(), PreferredEncodingName(asciiB).c_str()) == 0;
  return UTextEqualsIgnoringCase(a, b);
}

ByteString CanonicalEncodingName(UText name) {
  TextEncoding ascii("US-ASCII", InvalidCharacterAction::Stop, true);
  ByteString converted;
  if (ascii.FromUTF8(name, converted).IsSuccess()) {
    std::string preferred = PreferredEncodingName(TextOf(converted).ToStdString());
    return ByteString(UText(preferred));
  }
  // A name that does not convert to ASCII has no form the library could normalise, so it goes back
  // as given.
  return ByteString(name);
}

void ListAvailableEncodings(std::vector<std::string>& names) {
  names.clear();
  const std::int32_t count = ucnv_countAvailable();
  for (std::int32_t i = 0; i < count; ++i) {
    const char* available = ucnv_getAvailableName(i);
    if (!available || !*available) continue;
    // The converter is opened under the library's own name, and the name it then reports is looked
    // up; one without an IANA name is left out.
    TextEncoding encoding(available, InvalidCharacterAction::Stop, true);
    std::string iana = IANANameOfEncoding(encoding.Name());
    if (!iana.empty()) names.push_back(std::move(iana));
  }
  // unique drops only neighbouring duplicates, so the sort must come first; two converters with
  // one IANA name then leave a single entry.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
}

// The lookup is exact: "windows-1252" is found, "Windows-1252" is not.
bool IsWindowsCodePageName(UText name) { return WindowsCodePages().count(name.ToStdString()) != 0; }

void WindowsCodePageNames(std::set<std::string>& names) { names = WindowsCodePages(); }

// Each variable that is set replaces an unusable candidate, even with another unusable one. With
// current "C" and LANG "de_DE.UTF-8" the result is "de_DE.UTF-8"; with current "C.UTF-8" and LANG
// "C" it is "en", as the character set went with the replaced name.
std::string ChooseLocaleCandidate(const char* current, const char* lcCtype, const char* lang) {
  std::string candidate = current ? current : "";
  if (!UsableLocale(candidate) && lcCtype) candidate = lcCtype;
  if (!UsableLocale(candidate) && lang) candidate = lang;
  if (candidate.size() < 2 || candidate == "POSIX") return "en";
  // Dropping only the "C" keeps the dot and the set: "C.UTF-8" becomes "en.UTF-8".
  if (candidate.rfind("C.", 0) == 0) return "en" + candidate.substr(1);
  return candidate;
}

namespace {

ICUResult StartICU() {
  UErrorCode code = U_ZERO_ERROR;
  u_init(&code);
  // The cleanup does not touch `code`, so the result still carries the start's own failure.
  if (U_FAILURE(code)) u_cleanup();
  return ICUResult(code, "u_init");
}

ICUResult StartLibrary() {
  if (!LazyBinding::IsLoaded("icuuc")) {
    // The library starts when it is first loaded; a start that fails there fails again in
    // the call that loaded it, which reports its own code.
    LazyBinding::WhenLoaded("icuuc", [] { StartICU(); });
    // Success here means only that the start is arranged; the library has not run yet.
    return ICUResult(U_ZERO_ERROR, "u_init");
  }
  return StartICU();
}

}  // namespace

ICUResult InitializeProcessLocale(const std::function<void(UText)>& log, const std::string& configured) {
  // If the environment names a locale that is not installed, this call changes nothing and the
  // process stays in "C", which sends the chooser on to the variables.
  std::setlocale(LC_ALL, "");
  // setlocale both tests and switches: when it returns null the locale is as before, and the
  // environment's choice goes on below.
  if (!configured.empty() && std::setlocale(LC_CTYPE, configured.c_str())) return StartLibrary();
  if (!configured.empty() && log)
    log(UText("Locale \"" + configured + "\" is not available; using the environment's."));
  // A null locale argument only asks for the current name. The chooser returns its own string, so
  // the later setlocale calls cannot overwrite the candidate.
  const std::string candidate =
      ChooseLocaleCandidate(std::setlocale(LC_CTYPE, nullptr), std::getenv("LC_CTYPE"), std::getenv("LANG"));
  if (!std::setlocale(LC_CTYPE, candidate.c_str())) {
    // Without the fallback the process would read every name and path as ASCII.
    const bool fellBack = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
    if (log) {
      std::string note = "Locale \"" + candidate + "\" is not available; " +
                         (fellBack ? "using \"C.UTF-8\"." : "\"C.UTF-8\" is not available either.");
      log(UText(note));
    }
  }
  // The result speaks for the library alone; a locale that could not be set is told only to `log`.
  return StartLibrary();
}

std::string LinkedICUVersion() {
  UVersionInfo version;
  u_getVersion(version);
  char text[U_MAX_VERSION_STRING_LENGTH];
  u_versionToString(version, text);
  return text;
}
