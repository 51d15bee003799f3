// Parsing IPS versions and ordering versions and dotted numbers.
#include "inspectors/packages/ips_version.h"

#include <cstdint>
#include <string_view>
#include <vector>

#include "data/numerals/numerals.h"
#include "relevance/engine/no_such_object.h"
#include "text/strings/text_range_utilities.h"

namespace {

// The trimmed pieces of a text between separators, one at a time, without a list.
class DottedPieces {
 public:
  // Keeps ranges only, so the characters of both texts must outlive this object.
  DottedPieces(UText text, UText separator) : rest_(text), separator_(separator.View()) {}

  // Hands out the last piece, even an empty one, before it reports the end: "1." gives "1" and "",
  // and an empty text gives one empty piece. After the end it keeps returning false, which
  // CompareDottedNumbers relies on when one list is shorter.
  bool Next(UText& piece) {
    if (done_) return false;
    const std::string_view rest = rest_.View();
    // An empty separator would be found at 0 with nothing to step over, so the loop would never
    // end; the whole text is then one piece.
    const std::size_t at = separator_.empty() ? std::string_view::npos : rest.find(separator_);
    if (at == std::string_view::npos) {
      piece = TrimWhitespace(rest_);
      done_ = true;
    } else {
      piece = TrimWhitespace(UText(rest_.begin, at));
      rest_ = UText(rest_.begin + at + separator_.size(), rest_.end);
    }
    return true;
  }

 private:
  UText rest_;
  std::string_view separator_;
  bool done_ = false;
};

// An empty piece counts as 0 and never reaches the parser, so "1..2" reads as 1, 0, 2.
bool ReadPieceNumber(UText piece, std::uint64_t& number) {
  number = 0;
  return piece.IsEmpty() || ParseDecimal64(piece, number) == NumeralResult::Success;
}

std::uint64_t PieceNumber(UText piece) {
  std::uint64_t number = 0;
  if (!ReadPieceNumber(piece, number)) throw NoSuchObject();
  return number;
}

// Reads to the last piece, unlike a comparison, which stops at the first difference: "5.x" fails
// here, though comparing it with "6.1" is decided at 5 < 6.
bool DottedNumbersReadable(UText text) {
  DottedPieces pieces(text, UText("."));
  std::uint64_t number = 0;
  for (UText piece; pieces.Next(piece);)
    if (!ReadPieceNumber(piece, number)) return false;
  return true;
}

}  // namespace

std::vector<UText> SplitIpsText(UText text, const char* separator) {
  // Empty pieces are kept because the parser tells the parts by position: in "-5" the branch must
  // stay the second piece.
  return SplitUTextBySeparator(text, UText(separator), true, true);
}

int CompareIpsTexts(UText a, UText b) {
  const int order = UText::Compare(a, b);
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

IpsVersion::IpsVersion(UText text) : text_(text.ToStdString()) { valid_ = ParseIpsVersion(); }

// Leaves text_ alone, since the parse that follows reads it, and valid_ too.
void IpsVersion::Clear() {
  release_ = timestamp_ = IpsTextView();
  component_.clear();
  build_.clear();
  branch_.clear();
  hasComponent_ = hasBuild_ = hasBranch_ = false;
}

// Cuts from the outside in. "0.5.11,5.11-0.175.1:20120919T185104Z" is cut at ":" into release and
// timestamp, the release at "-" into "0.5.11,5.11" and branch "0.175.1", and the rest at "," into
// component "0.5.11" and build "5.11".
bool IpsVersion::ParseIpsVersion() {
  Clear();
  if (text_.empty()) return true;

  const std::vector<UText> atPieces = SplitIpsText(UText(text_), "@");
  if (atPieces.size() == 2) {
    // The pieces point into text_, so the copy is made before the assignment, and the pieces must
    // not be read after it.
    text_ = atPieces[1].ToStdString();
    if (text_.empty()) return true;
  }

  // text_ must not change from here on: release_ and timestamp_ are offsets into it.
  const std::vector<UText> colonPieces = SplitIpsText(UText(text_), ":");
  if (colonPieces.size() > 2) return false;
  release_ = IpsTextView(text_, colonPieces[0]);
  if (colonPieces.size() == 2 && !colonPieces[1].IsEmpty()) timestamp_ = IpsTextView(text_, colonPieces[1]);

  if (colonPieces[0].IsEmpty()) return true;
  const std::vector<UText> dashPieces = SplitIpsText(colonPieces[0], "-");
  if (dashPieces.size() > 2) return false;
  // "1.0-" has a branch that is empty, while "1.0," has no build; a partial comparison skips only
  // the absent one.
  if (dashPieces.size() == 2) {
    branch_ = dashPieces[1].ToStdString();
    hasBranch_ = true;
  }

  if (dashPieces[0].IsEmpty()) return true;
  const std::vector<UText> commaPieces = SplitIpsText(dashPieces[0], ",");
  if (commaPieces.size() > 2) return false;
  if (commaPieces.size() == 2 && !commaPieces[1].IsEmpty()) {
    build_ = commaPieces[1].ToStdString();
    hasBuild_ = true;
  }
  if (!commaPieces[0].IsEmpty()) {
    component_ = commaPieces[0].ToStdString();
    hasComponent_ = true;
  }
  return true;
}

IpsVersionPart IpsComponentVersion(const IpsVersion& version) {
  if (!version.HasComponent()) throw NoSuchObject();
  return {version.Component(), true};
}

IpsVersionPart IpsBuildVersion(const IpsVersion& version) {
  // The component is the gate for the build as well: ",5.11" parses with a build but raises here.
  if (!version.HasComponent()) throw NoSuchObject();
  return {version.Build(), version.HasBuild()};
}

IpsVersionPart IpsBranchVersion(const IpsVersion& version) {
  if (!version.HasComponent()) throw NoSuchObject();
  return {version.Branch(), version.HasBranch()};
}

int CompareDottedNumbers(UText a, UText b, UText separator) {
  DottedPieces piecesA(a, separator);
  DottedPieces piecesB(b, separator);
  for (;;) {
    UText pieceA, pieceB;
    // Both sides advance in each round, so positions stay aligned. "1.10" against "1.9" is decided
    // by 10 > 9, and "1" against "1.0" ends as equal.
    const bool hasA = piecesA.Next(pieceA);
    const bool hasB = piecesB.Next(pieceB);
    if (!hasA && !hasB) return 0;
    const std::uint64_t numberA = hasA ? PieceNumber(pieceA) : 0;
    const std::uint64_t numberB = hasB ? PieceNumber(pieceB) : 0;
    if (numberA != numberB) return numberA < numberB ? -1 : 1;
  }
}

// The timestamp needs no check, as it is compared as bytes and cannot raise.
bool IpsVersionComparable(const IpsVersion& version) {
  return (!version.HasComponent() || DottedNumbersReadable(version.Component())) &&
         (!version.HasBuild() || DottedNumbersReadable(version.Build())) &&
         (!version.HasBranch() || DottedNumbersReadable(version.Branch()));
}

// With a partial side this is no sorting order: a partial "1.0" equals both "1.0-1" and "1.0-2",
// which differ from each other.
int CompareIpsVersions(const IpsVersion& a, const IpsVersion& b, bool partialA, bool partialB) {
  // Each flag covers only what its own side lacks. For "1.0" against "1.0-3", partialA skips the
  // branch and gives 0; partialB alone does not, and 0 < 3 gives -1.
  const auto skipped = [&](bool aHas, bool bHas) { return (partialA && !aHas) || (partialB && !bHas); };
  const UText dot(".");
  int order = 0;
  if (!skipped(a.HasComponent(), b.HasComponent()) &&
      (order = CompareDottedNumbers(a.Component(), b.Component(), dot)) != 0)
    return order;
  if (!skipped(a.HasBuild(), b.HasBuild()) && (order = CompareDottedNumbers(a.Build(), b.Build(), dot)) != 0)
    return order;
  if (!skipped(a.HasBranch(), b.HasBranch()) && (order = CompareDottedNumbers(a.Branch(), b.Branch(), dot)) != 0)
    return order;
  if (!skipped(a.HasTimestamp(), b.HasTimestamp())) return CompareIpsTexts(a.Timestamp(), b.Timestamp());
  return 0;
}
