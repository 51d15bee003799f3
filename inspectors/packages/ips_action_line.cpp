// The quote-aware splitter and the action line reader.
#include "inspectors/packages/ips_action_line.h"

#include "text/strings/text_range_utilities.h"

namespace {

constexpr char kBackslash = '\\';
const UText kDoubleQuote("\"", 1);

class QuoteScan {
 public:
  QuoteScan(UText text, UText quotes, char escape) : text_(text), quotes_(quotes), escape_(escape) {}

  // A quote byte at `at` that is not escaped.
  bool OpensOrCloses(std::size_t at) const {
    return UText::ContainsCharacter(quotes_, text_.begin[at]) && (at == 0 || text_.begin[at - 1] != escape_);
  }

  // The positions where `separator` occurs outside quoted runs.
  std::vector<std::size_t> Separators(UText separator) const {
    std::vector<std::size_t> found;
    const std::size_t length = text_.Length();
    const std::size_t width = separator.Length();
    char quote = 0;
    bool quoted = false;
    std::size_t at = 0;
    while (length - at >= width) {
      const char byte = text_.begin[at];
      if (quoted) {
        if (byte == quote && text_.begin[at - 1] != escape_) quoted = false;
        ++at;
        continue;
      }
      if (OpensOrCloses(at)) {
        quote = byte;
        quoted = true;
        ++at;
        continue;
      }
      std::size_t k = 0;
      while (k < width && !(k > 0 && OpensOrCloses(at + k)) && text_.begin[at + k] == separator.begin[k]) ++k;
      if (k == width) {
        found.push_back(at);
        at += width;
      } else if (k > 0 && OpensOrCloses(at + k)) {
        at += k;  // go on at the quote, which opens a run
      } else {
        ++at;
      }
    }
    return found;
  }

 private:
  UText text_;
  UText quotes_;
  char escape_;
};

UText Finish(UText piece, bool trim, UText quotes, bool stripQuotes) {
  if (trim) piece = TrimWhitespace(piece);
  const std::size_t length = piece.Length();
  if (stripQuotes && length >= 2 && piece.begin[0] == piece.end[-1] &&
      UText::ContainsCharacter(quotes, piece.begin[0])) {
    piece = UText(piece.begin + 1, piece.end - 1);
    if (trim) piece = TrimWhitespace(piece);
  }
  return piece;
}

}  // namespace

std::vector<UText> SplitQuotedText(UText text, UText separator, bool trim, bool keepEmpty, UText quotes, char escape,
                                   bool stripQuotes) {
  if (separator.IsEmpty() || text.IsEmpty() || text.Length() < separator.Length()) {
    return {trim ? TrimWhitespace(text) : text};
  }
  std::vector<UText> pieces;
  const auto add = [&](const char* begin, const char* end) {
    const UText piece = Finish(UText(begin, end), trim, quotes, stripQuotes);
    if (keepEmpty || !piece.IsEmpty()) pieces.push_back(piece);
  };
  const char* start = text.begin;
  for (std::size_t at : QuoteScan(text, quotes, escape).Separators(separator)) {
    add(start, text.begin + at);
    start = text.begin + at + separator.Length();
  }
  add(start, text.end);
  return pieces;
}

bool SplitKeyValue(UText word, UText& name, UText& value) {
  const std::vector<UText> pieces = SplitQuotedText(word, UText("="), true, true, kDoubleQuote, kBackslash, true);
  if (pieces.size() < 2) {
    name = word;
    value = UText(word.end, std::size_t{0});
    return false;
  }
  name = pieces.front();
  value = UText(pieces[1].begin, pieces.back().end);
  return true;
}

std::string IpsAction::SplitAttributes(UText line, IpsActionAttributes& attributes, UText separator) {
  const std::vector<UText> words = SplitQuotedText(line, separator, true, false, kDoubleQuote, kBackslash, true);
  if (line.IsEmpty() || words.size() < 2) return {};
  for (const UText& word : words) {
    UText name, value;
    if (SplitKeyValue(word, name, value)) attributes[name.ToStdString()].push_back(value);
  }
  return words.front().ToStdString();
}
