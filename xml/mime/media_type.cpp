/*
 * Translates lower-case type names into numeric codes, and codes into the names to write. Find
 * gives the major index, FindSubtype turns that and a subtype name into a code, and Name and
 * SubtypeName go back from numbers to text. All of them read one table in which position is the
 * number; a second, sorted table derived from it serves the subtype search. Both are built on
 * first use and stay unchanged afterwards.
 */
#include "xml/mime/media_type.h"

#include <algorithm>
#include <vector>

namespace {

// The code comes from the position in the list, not from anything stored here. Two lookup names
// can share one code: under video both "mpeg" and "x-mpeg" give 12288, written "MPEG".
struct Subtype {
  const char* names[2];  // lookup names; the second may be null
  const char* written;
};

// The number of subtypes doubles as the index for unlisted names, so appending a subtype moves the
// type's unknown code up by one.
struct MajorType {
  const char* name;
  std::vector<Subtype> subtypes;
};

// Row and entry order define the codes, and the constants in the header rely on it: "related" is
// entry 9 of row 5, counted from 0, giving 5 * 4096 + 9 = 20489. Inserting or moving an entry
// renumbers others of its type; a new one at the end of a type leaves the listed codes alone.
const std::vector<MajorType>& Types() {
  static const std::vector<MajorType> types = {
      {"text",
       {{{"plain"}, "plain"},
        {{"richtext"}, "RichText"},
        {{"tab-separated-values"}, "tab-separated-values"},
        {{"html"}, "HTML"},
        {{"enriched"}, "enriched"},
        {{"rfc822-headers"}, "RFC822-Headers"},
        {{"rtf"}, "RTF"}}},
      {"image",
       {{{"jpeg"}, "JPEG"},
        {{"gif"}, "GIF"},
        {{"g3fax"}, "G3Fax"},
        {{"ief"}, "IEF"},
        {{"tiff"}, "TIFF"},
        {{"x-pict"}, "x-PICT"},
        {{"x-bmp"}, "x-BMP"}}},
      {"audio",
       {{{"basic"}, "basic"}, {{"x-aiff"}, "x-AIFF"}, {{"x-wav"}, "x-WAV"}, {{"x-mpeg"}, "x-MPEG"}, {{"x-midi"}, "x-MIDI"}}},
      {"video", {{{"mpeg", "x-mpeg"}, "MPEG"}, {{"quicktime"}, "QuickTime"}, {{"x-msvideo"}, "x-MSVideo"}}},
      {"application",
       {{{"octet-stream"}, "octet-stream"},
        {{"postscript"}, "PostScript"},
        {{"oda"}, "ODA"},
        {{"atomicmail"}, "AtomicMail"},
        {{"andrew-inset"}, "Andrew-Inset"},
        {{"slate"}, "Slate"},
        {{"wita"}, "WITA"},
        {{"dec-dx"}, "DEC-DX"},
        {{"dca-rft"}, "DCA-RFT"},
        {{"activemessage"}, "ActiveMessage"},
        {{"rtf"}, "RTF"},
        {{"applefile"}, "AppleFile"},
        {{"mac-binhex40", "x-hqx"}, "Mac-BinHex40"},
        {{"news-message-id"}, "News-Message-ID"},
        {{"news-transmission"}, "News-Transmission"},
        {{"wordperfect5.1"}, "WordPerfect5.1"},
        {{"pdf", "x-pdf"}, "PDF"},
        {{"zip", "x-zip"}, "Zip"},
        {{"macwriteii"}, "MacWriteII"},
        {{"msword"}, "MSWord"},
        {{"remote-printing"}, "Remote-Printing"},
        {{"pgp-encrypted"}, "PGP-Encrypted"},
        {{"pgp-keys"}, "PGP-Keys"},
        {{"pgp-signature"}, "PGP-Signature"},
        {{"pkcs7-signature", "x-pkcs7-signature"}, "PKCS7-Signature"},
        {{"vnd.ms-excel", "x-excel"}, "vnd.MS-Excel"},
        {{"x-applescript"}, "x-AppleScript"},
        {{"x-gzip"}, "x-GZip"},
        {{"x-stuffit"}, "x-Stuffit"},
        {{"x-macbinary"}, "x-MacBinary"},
        {{"x-compress", "x-compressed"}, "x-Compress"},
        {{"x-tar"}, "x-Tar"},
        {{"x-tarnel-windows-findfile"}, "x-Tarnel-Windows-FindFile"},
        {{"x-tarnel-windows-shell"}, "x-Tarnel-Windows-Shell"},
        {{"x-tarnel-windows-edit"}, "x-Tarnel-Windows-Edit"},
        {{"x-tarnel-windows-registry"}, "x-Tarnel-Windows-Registry"},
        {{"x-tarnel-windows-script"}, "x-Tarnel-Windows-Script"},
        {{"x-vantor-analysis-template"}, "x-Vantor-Analysis-Template"},
        {{"x-vantor-zozureva-action"}, "x-Vantor-ZoZureva-Action"},
        {{"x-vantor-zozureva-analysis"}, "x-Vantor-ZoZureva-Analysis"},
        {{"x-vantor-zozureva-property"}, "x-Vantor-ZoZureva-Property"},
        {{"x-vantor-zozureva-property-reference"}, "x-Vantor-ZoZureva-Property-Reference"},
        {{"x-sh"}, "x-Sh"},
        {{"x-python"}, "x-Python"},
        // The written names of the last four are those the action history has always recorded.
        {{"x-tarnel-windows-powershell"}, "x-Tarnel-Module"},
        {{"x-tarnel-module"}, "x-X509-User-Cert"},
        {{"x-x509-user-cert"}, "x-Vantor-QXastInstructions"},
        {{"x-vantor-qxastinstructions"}, "x-Tarnel-Windows-PowerShell"}}},
      {"multipart",
       {{{"mixed"}, "mixed"},
        {{"alternative"}, "alternative"},
        {{"digest"}, "digest"},
        {{"parallel"}, "parallel"},
        {{"appledouble"}, "AppleDouble"},
        {{"byteranges"}, "byteRanges"},
        {{"header-set"}, "header-set"},
        {{"encrypted"}, "encrypted"},
        {{"form-data"}, "form-data"},
        {{"related"}, "related"},
        {{"report"}, "report"},
        {{"signed"}, "signed"},
        {{"voice-message"}, "voice-message"},
        {{"x-directory2"}, "x-directory"}}},
      {"message",
       {{{"rfc822"}, "RFC822"},
        {{"partial"}, "partial"},
        {{"external-body"}, "external_body"},
        {{"news"}, "news"},
        {{"http"}, "HTTP"},
        {{"delivery-status"}, "delivery-status"}}},
  };
  return types;
}

struct Entry {
  const char* name;
  std::int32_t index;
};

// Per major type, every lookup name with its subtype index, sorted byte-wise.
const std::vector<std::vector<Entry>>& Lookups() {
  static const std::vector<std::vector<Entry>> lookups = [] {
    std::vector<std::vector<Entry>> all;
    for (const MajorType& type : Types()) {
      std::vector<Entry> entries;
      // An alias becomes an entry of its own with the same index; the null second slot of a
      // subtype without an alias is skipped.
      for (std::size_t i = 0; i < type.subtypes.size(); ++i)
        for (const char* name : type.subtypes[i].names)
          if (name) entries.push_back({name, static_cast<std::int32_t>(i)});
      // The binary search in FindSubtype depends on this order, so the comparison here and the one
      // there must agree.
      std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return CompareCStrings(a.name, b.name) < 0; });
      all.push_back(std::move(entries));
    }
    return all;
  }();
  return lookups;
}

}  // namespace

namespace MediaType {

// A miss returns 7, the number of rows, which FindSubtype and Name accept as unknown, so the
// result can be passed on unchecked.
std::int32_t Find(UText name) {
  const auto& types = Types();
  for (std::size_t i = 0; i < types.size(); ++i)
    if (CompareCStringWithUText(types[i].name, name) == 0) return static_cast<std::int32_t>(i);
  return kUnknownMajorIndex;
}

std::int32_t FindSubtype(std::int32_t majorType, UText name) {
  // Covers Find's result for an unknown type and keeps the row accesses below in bounds.
  if (majorType < 0 || majorType >= kUnknownMajorIndex) return kUnknownMajorType;
  const std::vector<Entry>& entries = Lookups()[static_cast<std::size_t>(majorType)];
  // The search yields the first entry not less than the name, which may be another name or the
  // end, hence the equality test below.
  auto found = std::lower_bound(entries.begin(), entries.end(), name,
                                [](const Entry& e, UText n) { return CompareCStringWithUText(e.name, n) < 0; });
  // One past the last subtype: video has three, so an unlisted video subtype gets 3 * 4096 + 3 =
  // 12291, for which SubtypeName returns empty text.
  const std::int32_t unknown = static_cast<std::int32_t>(Types()[static_cast<std::size_t>(majorType)].subtypes.size());
  const std::int32_t index = found != entries.end() && CompareCStringWithUText(found->name, name) == 0 ? found->index : unknown;
  return majorType * 4096 + index;
}

UText Name(std::int32_t majorType) {
  if (majorType < 0 || majorType >= kUnknownMajorIndex) return UText();
  return UText(Types()[static_cast<std::size_t>(majorType)].name);
}

// Splits the code back into its two parts: 20489 gives major 5 and index 9, written "related".
UText SubtypeName(std::int32_t code) {
  // A negative code would pass the later checks, since -1 / 4096 is 0 and -1 % 4096 is -1, and
  // then index outside the list.
  if (code < 0) return UText();
  const std::int32_t major = code / 4096;
  const std::int32_t index = code % 4096;
  if (major >= kUnknownMajorIndex) return UText();
  const auto& subtypes = Types()[static_cast<std::size_t>(major)].subtypes;
  if (index >= static_cast<std::int32_t>(subtypes.size())) return UText();
  return UText(subtypes[static_cast<std::size_t>(index)].written);
}

}  // namespace MediaType
