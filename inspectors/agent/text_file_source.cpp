// Opening a text file for the line, content and INI families.
#include "inspectors/agent/text_file_source.h"

#include "text/charset/client_transcode.h"

IANANamedTextEncoding SourceEncodingOf(const FileLocation& location) {
  if (const IANANamedTextEncoding* carried = EncodingAttachment::Of(location)) return *carried;
  return LocalTextEncoding();
}

SharedTextFile OpenTextFile(const filesystem_object& object) {
  auto opened = std::make_shared<OpenedTextFile>();
  object.OpenContents(opened->path);
  opened->encoding = SourceEncodingOf(object.Location());
  return opened;
}
