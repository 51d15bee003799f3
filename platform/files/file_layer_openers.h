// Who may open, make and start the file layer's handles. A reading or writing path, a folder
// loop and a location are handed around the whole system, but only the layer's own door and
// faces open or make what they name: those members are private to the layer (reached through
// FileLayerAccess, which only the layer's sources can include), so that no writer elsewhere can
// go round the door.
#pragma once

struct FileLayerAccess;

#define TVK_FILE_LAYER_OPENERS \
 private:                      \
  friend struct ::FileLayerAccess;
