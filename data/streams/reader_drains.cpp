// The drains: a 2048-byte transfer buffer on the stack, and the line and message makers
// built on the stack around the caller's receiver.
#include "data/streams/reader_drains.h"

#include "data/streams/const_data_reader.h"
#include "data/streams/line_maker.h"
#include "data/streams/message_maker.h"

void ReadExactlyFromReader(DataReader& reader, MutableUText range) {
  while (range.begin < range.end) {
    if (!reader.HasMore()) throw NoMoreData();
    char* before = range.begin;
    reader.ReadSome(range);
    // A reader that claims more data yet delivers none would keep this loop going for ever.
    if (range.begin == before) throw NoMoreData();
  }
}

void ReadAllFromReader(DataReader& reader, DataReceiver& receiver) {
  char buffer[2048];
  receiver.Begin();
  while (reader.HasMore()) {
    MutableUText free(buffer, sizeof buffer);
    reader.ReadSome(free);
    if (free.begin == buffer) break;
    receiver.Receive(UText(buffer, static_cast<std::size_t>(free.begin - buffer)));
  }
  receiver.End();
}

void ReadAllLinesIntoMessageMaker(DataReader& reader, MessageMaker& maker) {
  LineMaker lines(maker);
  ReadAllFromReader(reader, lines);
}

void ReadAllIntoMessageMaker(DataReader& reader, MessageReceiver& receiver) {
  MessageMaker maker(receiver);
  ReadAllLinesIntoMessageMaker(reader, maker);
}
