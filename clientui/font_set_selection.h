// The toolkit default font set of a display, made to cover the charsets the locale
// needs: when neither the configured font set nor the toolkit's default covers them, the
// server's 12-point roman fonts are searched for the pattern that misses the fewest, smallest
// first, and that pattern becomes the display's default font set.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xresource.h>

// "Resource font type: ...", "Default Xt font type: ...", "Search font type: ..." lines, each
// followed by the charsets its font set misses, as the last selection left them.
std::vector<std::string>& FontSetMessages();

// What one selection found: the chosen pattern (empty when none) with its font set's height,
// and the fewest missing charsets of any pattern tried.
struct FontSetChoice {
  // False when the configured or the default font set covered the locale: nothing to report.
  bool searched = false;
  std::string pattern;
  unsigned height = 0;
  int fewestMissing = 0;
};

// The selection without its effects: nothing stored, nothing reported, FontSetMessages
// refilled. `database` is the resource database the configured font set is read from.
FontSetChoice ChooseFontSet(Display* display, XrmDatabase database);

// The selection on the toolkit's database of `display`: a chosen pattern is stored there as
// "XtDefaultFontSet" and both it and what stays missing are reported on `report`. Returns the
// choice for those who want it; xEvalq only needs the effects.
FontSetChoice SelectFontSet(Display* display, std::FILE* report = stderr);
