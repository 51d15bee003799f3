// Feeding a file, or a window of it, into a DataReceiver, a LineReceiver or a MessageReceiver
// through one 2048-byte buffer on the stack. The receiver's Begin comes before the file is
// opened; on any failure the file is closed, the error propagates and End is not called.
#pragma once

#include <cstdint>

#include "data/streams/line_receiver.h"
#include "data/streams/message_receiver.h"
#include "platform/callable.h"
#include "platform/files/file_location.h"
#include "platform/streams/data_receiver.h"

using ProgressCallable = Callable<void (*)()>;

// From `start` to the size the file has when it is opened; `progress` after every chunk.
void ReadFileLines(const FileLocation& location, DataReceiver& receiver, std::uint64_t start,
                   ProgressCallable* progress = nullptr);
// The bytes [start, end).
void ReadFileThroughReceiver(const FileLocation& location, DataReceiver& receiver, std::uint64_t start,
                             std::uint64_t end, ProgressCallable* progress = nullptr);
// Lines of the window; line offsets count from 0 at `start`.
void ReadFileWindowLines(const FileLocation& location, LineReceiver& receiver, std::uint64_t start,
                         std::uint64_t end);
// The message held in [start, end) of the file.
void ParseMessageInto(const FileLocation& location, MessageReceiver& receiver, std::uint64_t start,
                      std::uint64_t end);
// MessageMaker::ReadFileLines and MessageMaker::ReadFrom (message_maker.h) feed from `start`
// to the end of the file.
