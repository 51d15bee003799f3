// The question file is written through the file layer's writer; files are read back through a
// line maker, so the answer file's CR LF lines reach the text widget as plain LF lines. The tool's
// scratch files in the computer's "/tmp" and the file a person names are reached as named paths:
// none is a thing the agent stores.
#include "tools/xevalq/query_files.h"

#include "data/streams/data_feeding.h"
#include "data/streams/line_maker.h"
#include "data/streams/reader_drains.h"
#include "platform/files/action_paths.h"
#include "platform/files/file_paths.h"
#include "platform/files/file_streams.h"
#include "xml/mime/transfer_decodings.h"

void WriteQuestionFile(const FileLocation& location, UText text) {
  UnixPlatform::FileWritingPath path;
  ActionPaths::OpenForWriting(location, path, UnixPlatform::FileWritingPath::Mode::OpenExisting);
  FileWriter writer(path, 0);
  writer.Write(text);
  path.Close();
}

std::string ReadQueryText(const FileLocation& location) {
  UnixPlatform::FileReadingPath path;
  ActionPaths::OpenForReading(location, path);
  FileReader reader(path, 0);
  std::string text;
  StringReceiver collected(text);
  LineFlattener flattener;
  flattener.Reset(UText("\n"), collected);
  LineMaker lines(flattener);
  ReadAllFromReader(reader, lines);
  path.Close();
  return text;
}
