// Reading a pull stream from where it stands to its end into one byte string, for readers of
// small whole files (documents, lists) that parse them in memory.
#pragma once

#include <cstddef>
#include <string>

#include "platform/streams/data_reader.h"

// Appends the reader's remaining bytes to `out`. False, with `out` holding at most `limit`
// bytes more than before, when the stream has more than `limit` bytes left; a source that
// stops giving bytes before it reports its end counts as ended. Reader errors pass unchanged.
bool ReadAllToStdString(DataReader& reader, std::string& out, std::size_t limit);
// Every remaining byte, without a limit.
std::string ReadAllToStdString(DataReader& reader);
