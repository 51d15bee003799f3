// The client's text overrides: files of one line per text (the English text, a tab and the
// replacement) that the agent hands over with its initialisation. While installed, each
// file's table takes part in every UI text.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/files/file_location.h"
#include "platform/text_range.h"
#include "text/format/format_overrides.h"

// A text-override file: its bytes and the table that refers into them.
struct TextOverridesRecord {
  std::unique_ptr<char[]> bytes;
  std::uint32_t length = 0;
  std::unique_ptr<FormatOverrideTable> table;
};
// RequiredValueWouldOverflow for a file of 4 GiB or more; the file layer's errors propagate.
void LoadTextOverrideFile(const FileLocation& path, TextOverridesRecord& record, UText name);

// Loads one file and installs it above those installed before; a failure installs nothing.
void InstallTextOverrides(const FileLocation& file);
// Removes every installed override: the built-in English texts come back.
void RemoveTextOverrides();
