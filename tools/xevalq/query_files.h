// The query window's files: the query area's text written as a question file, and a file read
// back as the query area's text with every CR, LF or CR LF line end made one LF.
#pragma once

#include <string>

#include "platform/files/file_location.h"
#include "platform/text_range.h"

// The bytes unchanged, in one write, into the existing file; file errors raise.
void WriteQuestionFile(const FileLocation& location, UText text);

// The whole file with its line ends as LF and every other byte as it is; file errors raise,
// and anything but a regular file is refused (a FIFO would hang the window).
std::string ReadQueryText(const FileLocation& location);
