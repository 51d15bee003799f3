// Font-set selection: every font set made here is freed again; only the chosen pattern stays,
// as a resource of the display's database.
#include "clientui/font_set_selection.h"

#include <climits>
#include <cstring>
#include <set>

#include <X11/Intrinsic.h>
#include <X11/Xresource.h>

namespace {

// XCreateFontSet takes a comma-separated list of base names, so the closing "*" admits any font
// for charsets the 12-point roman pattern cannot supply.
constexpr const char* kDefaultPattern = "-*-*-*-R-*-*-*-120-*-*-*-*,*";
// XListFonts takes a single pattern rather than a list, so there is no ",*" here.
constexpr const char* kListingPattern = "-*-*-*-r-*-*-*-120-*-*-*-*";
constexpr int kListedNamesAtMost = 1000;
// Higher than any real count, so the first trial compared with it counts as an improvement.
constexpr int kNoFontSetYet = INT_MAX;

// One XCreateFontSet: whether a font set was made, its height, and the charsets it misses.
struct FontSetTrial {
  // Kept apart from `missing`, because a failed creation can also come back with an empty missing
  // list.
  bool made = false;
  unsigned height = 0;
  std::vector<std::string> missing;

  int MissingCount() const { return static_cast<int>(missing.size()); }
};

// The missing charsets are copied before their list is freed. The default string belongs to Xlib
// and must not be freed here.
FontSetTrial TryFontSet(Display* display, const char* pattern) {
  FontSetTrial trial;
  char** missing = nullptr;
  int missingCount = 0;
  char* defaultText = nullptr;
  XFontSet fontSet = XCreateFontSet(display, pattern, &missing, &missingCount, &defaultText);
  for (int i = 0; i < missingCount; ++i) trial.missing.emplace_back(missing[i]);
  if (missing) XFreeStringList(missing);
  if (fontSet) {
    trial.made = true;
    // The extents belong to the font set, so the height has to be read before XFreeFontSet.
    trial.height = XExtentsOfFontSet(fontSet)->max_logical_extent.height;
    XFreeFontSet(display, fontSet);
  }
  return trial;
}

void AppendTrial(std::vector<std::string>& messages, std::string line, const FontSetTrial& trial) {
  messages.push_back(std::move(line));
  messages.insert(messages.end(), trial.missing.begin(), trial.missing.end());
}

// "-foundry-family-weight-slant-setwidth-style-pixels-points-resx-resy-spacing-width-" kept,
// the charset fields replaced by "*,*"; empty for names without 13 "-" (aliases).
std::string CandidatePattern(const char* fontName) {
  // "-misc-fixed-medium-r-normal--13-120-75-75-c-70-iso8859-1" has its 13th dash after "70" and
  // gives "-misc-fixed-medium-r-normal--13-120-75-75-c-70-*,*". The empty style field still counts
  // its dash.
  int dashes = 0;
  for (const char* p = fontName; *p; ++p) {
    if (*p == '-' && ++dashes == 13) return std::string(fontName, p + 1) + "*,*";
  }
  return {};
}

// Covers and NoType both end the selection without a search; Search goes on to the default
// pattern, whether the resource is absent, not a string or insufficient.
enum class ResourceOutcome { Covers, NoType, Search };

// The configured font set: whether it covers the locale already, and otherwise what it misses.
ResourceOutcome TryConfiguredFontSet(Display* display, XrmDatabase database, FontSetChoice& choice,
                                     std::vector<std::string>& messages) {
  XrmQuark names[] = {XrmPermStringToQuark("xtDefaultFontSet"), NULLQUARK};
  XrmQuark classes[] = {XrmPermStringToQuark("XtDefaultFontSet"), NULLQUARK};
  XrmRepresentation type = NULLQUARK;
  XrmValue value{};
  if (!database || !XrmQGetResource(database, names, classes, &type, &value)) return ResourceOutcome::Search;
  if (type == NULLQUARK) return ResourceOutcome::NoType;
  if (type != XrmPermStringToQuark("String")) return ResourceOutcome::Search;
  const char* configured = static_cast<const char*>(static_cast<void*>(value.addr));
  const FontSetTrial trial = TryFontSet(display, configured);
  // This count is the mark the default pattern and the listed fonts have to reach or beat.
  choice.fewestMissing = trial.MissingCount();
  if (trial.missing.empty()) {
    if (trial.made) return ResourceOutcome::Covers;
    // No font set and no missing charsets would otherwise count as a perfect zero that no later
    // trial could beat.
    choice.fewestMissing = kNoFontSetYet;
    return ResourceOutcome::Search;
  }
  AppendTrial(messages, std::string("Resource font type: ") + configured, trial);
  return ResourceOutcome::Search;
}

}  // namespace

// One list for the whole process: the next ChooseFontSet clears it, so a caller that needs the
// lines longer must copy them.
std::vector<std::string>& FontSetMessages() {
  static std::vector<std::string> messages;
  return messages;
}

FontSetChoice ChooseFontSet(Display* display, XrmDatabase database) {
  std::vector<std::string>& messages = FontSetMessages();
  messages.clear();
  FontSetChoice choice;
  choice.fewestMissing = kNoFontSetYet;

  const ResourceOutcome configured = TryConfiguredFontSet(display, database, choice, messages);
  if (configured != ResourceOutcome::Search) {
    // After NoType nothing was tried and the count still holds kNoFontSetYet, so it is set here
    // for both outcomes.
    choice.fewestMissing = 0;
    return choice;
  }

  const FontSetTrial fallback = TryFontSet(display, kDefaultPattern);
  if (fallback.missing.empty() && fallback.made) {
    // What the configured font set missed is covered now: nothing is left to report.
    messages.clear();
    choice.fewestMissing = 0;
    return choice;
  }
  // If the configured set misses 2 charsets, a default that also misses 2 is reported beside it,
  // one that misses 1 replaces its lines, and one that misses 3 is left out.
  if (!fallback.missing.empty() && fallback.MissingCount() <= choice.fewestMissing) {
    if (fallback.MissingCount() < choice.fewestMissing) {
      messages.clear();
      choice.fewestMissing = fallback.MissingCount();
    }
    AppendTrial(messages, std::string("Default Xt font type: ") + kDefaultPattern, fallback);
  }

  choice.searched = true;
  int listed = 0;
  char** names = XListFonts(display, kListingPattern, kListedNamesAtMost, &listed);
  // Listed names that differ only in their charset fields give the same pattern, which is tried
  // once.
  std::set<std::string> tried;
  unsigned smallestHeight = UINT_MAX;
  int chosenMissing = kNoFontSetYet;
  for (int i = 0; i < listed; ++i) {
    const std::string pattern = CandidatePattern(names[i]);
    if (pattern.empty() || !tried.insert(pattern).second) continue;
    const FontSetTrial trial = TryFontSet(display, pattern.c_str());
    const int missing = trial.MissingCount();
    // A font set that misses nothing is the best fit of all, not one to pass over.
    if (missing < choice.fewestMissing) {
      messages.clear();
      choice.fewestMissing = missing;
    }
    if (missing > 0 && missing == choice.fewestMissing) {
      AppendTrial(messages, "Search font type: " + pattern, trial);
    }
    if (trial.made && missing == choice.fewestMissing) {
      messages.clear();
      // Fewer missing charsets beat any height; on equal heights the first listed stays.
      if (missing < chosenMissing || trial.height < smallestHeight) {
        choice.pattern = pattern;
        chosenMissing = missing;
        smallestHeight = trial.height;
      }
    }
  }
  if (names) XFreeFontNames(names);
  // Without a chosen pattern smallestHeight is still UINT_MAX, which must not be passed on as a
  // height.
  if (!choice.pattern.empty()) choice.height = smallestHeight;
  return choice;
}

FontSetChoice SelectFontSet(Display* display, std::FILE* report) {
  XrmDatabase database = XtDatabase(display);
  const FontSetChoice choice = ChooseFontSet(display, database);
  if (!choice.searched) return choice;
  if (!choice.pattern.empty()) {
    // Stored under the class name that TryConfiguredFontSet also asks for.
    XrmPutStringResource(&database, "XtDefaultFontSet", choice.pattern.c_str());
    std::fprintf(report, "Missing charsets detected. Using best fit font '%s'.\n", choice.pattern.c_str());
  }
  const std::vector<std::string>& messages = FontSetMessages();
  if (!messages.empty()) {
    std::fputs("Missing charsets detected, no font found. Required charsets:\n", report);
    for (const std::string& line : messages) std::fprintf(report, "'%s'\n", line.c_str());
  }
  return choice;
}
