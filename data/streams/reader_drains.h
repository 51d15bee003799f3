// Draining a DataReader: an exact amount into the caller's bytes, or everything into a
// receiver, or into line splitting and message parsing (into a string: read_all.h). Each
// starts at the reader's current position and leaves it at the end; the transfer buffer
// lives on the stack.
#pragma once

#include "platform/streams/data_reader.h"
#include "platform/streams/data_receiver.h"

class MessageMaker;
class MessageReceiver;

// The body shared by readers' ReadExactly: fills all of `range`, NoMoreData when the data end
// first (the bytes already read stay in the caller's memory).
void ReadExactlyFromReader(DataReader& reader, MutableUText range);

// Begin, every byte in pieces of at most 2048 bytes, End; after a failure End is not called.
// A reader that stops giving bytes before it reports its end counts as ended.
void ReadAllFromReader(DataReader& reader, DataReceiver& receiver);
// The data cut into lines (CR, LF, CR LF) for `maker`.
void ReadAllLinesIntoMessageMaker(DataReader& reader, MessageMaker& maker);
// Headers up to the first empty line, then the body, for `receiver`.
void ReadAllIntoMessageMaker(DataReader& reader, MessageReceiver& receiver);
