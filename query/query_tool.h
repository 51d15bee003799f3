// QueryTool: answers a file of questions into an output file in the question-and-answer line
// format, on an evaluation context of its own. The output is replaced whole when the run
// reaches its end and left as it was otherwise.
#pragma once

#include "platform/files/file_location.h"

namespace QueryTool {

// True when the run reached the end of the input (also after the input's own bytes could not
// be read as text), false when another failure ended it. Lines of the input are read in the
// local encoding; answers are written in the content-file encoding, every line ending CR LF.
bool EvaluateQuestionsFromFile(const FileLocation& input, const FileLocation& output, bool showErrors,
                               bool showTiming, bool evaluate, bool showTypes);

}  // namespace QueryTool
