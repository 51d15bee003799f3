#include "data/streams/line_list_maker.h"

void LineListMaker::Begin(StreamOffset) {
  lines_->clear();
  line_.SetEnd(line_.begin());
}

void LineListMaker::Append(UText piece) {
  if (!piece.IsEmpty()) line_.Append(piece);
}

void LineListMaker::EndOfLine(OffsetRange) {
  lines_->push_back(line_);
  line_.SetEnd(line_.begin());  // keeps the storage for the next line
}

void LineListMaker::End(StreamOffset) { lines_->push_back(line_); }
