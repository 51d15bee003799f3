#include "xml/mime/buffer_filler.h"

DataFilter& BufferFiller::PlainCopy() {
  static DataFilter copy;
  return copy;
}
