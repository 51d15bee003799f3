// The one-time conversion of an older installation's settings to UTF-8: older agents wrote
// setting names and values in the deployment's content encoding or the computer's local
// encoding. The section headers of the settings file are rewritten, then the values of the
// "Client" settings; a value that cannot be converted is replaced by a fixed text.
#pragma once

#include <string>

#include "platform/text_range.h"

inline constexpr char kRemovedSettingText[] = "<TVK setting removed in upgrade to 9.5>";

// Rewrites the settings file whole beside it, renamed over it; a failure leaves it as it was.
void UpgradeSettingsFileHeaders();
// Only a failure of the settings store itself escapes.
void UpgradeClientSettingValues();

// One header line: escapes decoded, read in the content encoding, written again as UTF-8 with
// escapes for every byte outside the header-safe set. Raises when it does not convert.
std::string UpgradeHeaderLine(UText line);
