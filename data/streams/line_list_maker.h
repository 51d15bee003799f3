// LineListMaker: the LineReceiver that collects the lines it receives into a list its user
// owns, one element a line, the last line included even when empty. Whatever drives it (a
// LineMaker, usually) decides where lines end.
#pragma once

#include <vector>

#include "data/streams/line_receiver.h"
#include "text/strings/auto_ustring.h"
#include "text/strings/text_encodings.h"

using LineList = std::vector<AutoUString<Binary8Bit>>;

class LineListMaker : public LineReceiver {
 public:
  LineListMaker() = default;
  // Set before the first Begin; the maker never owns the list.
  void SetLineList(LineList& lines) { lines_ = &lines; }

  // Empties the list and the current line.
  void Begin(StreamOffset start) override;
  void ReceiveText(UText piece) override { Append(piece); }
  void EndOfLine(OffsetRange lineBreak) override;
  // Adds the current line, empty or not.
  void End(StreamOffset end) override;
  virtual void Append(UText piece);

 private:
  AutoUString<Binary8Bit> line_;
  LineList* lines_ = nullptr;
};
