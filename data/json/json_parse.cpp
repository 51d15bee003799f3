// Parser and tree builder chained behind a reader: the bytes are taken as UTF-8 text as
// they are, without a check.
#include "data/json/json_parse.h"

#include "data/json/json_parser.h"
#include "data/json/json_value_maker.h"
#include "data/streams/const_data_reader.h"
#include "data/streams/text_encoding_data_labeller.h"
#include "platform/files/file_paths.h"
#include "platform/files/file_streams.h"

namespace {

JSONValue::Ptr ParseWithSizeHint(DataReader& reader, std::size_t sizeHint) {
  JSONValueMaker maker;
  maker.ExpectTextSize(sizeHint);
  JSONParser parser;
  parser.SetReceiver(&maker);
  TextEncodingDataLabeller<UTF8> labeller(parser.AsReceiver());
  labeller.Begin();
  char buffer[16384];
  while (reader.HasMore()) {
    MutableUText free(buffer, sizeof buffer);
    reader.ReadSome(free);
    labeller.Receive(UText(buffer, free.begin));
  }
  labeller.End();
  return maker.TopValue();
}

}  // namespace

JSONValue::Ptr ParseJSONFromReader(DataReader& reader) { return ParseWithSizeHint(reader, 0); }

JSONValue::Ptr ParseJSONText(UText text) {
  ConstDataReader reader(text);
  return ParseWithSizeHint(reader, text.Length());
}

JSONValue::Ptr ParseJSONToTree(const FileLocation& location) {
  UnixPlatform::FileReadingPath path;
  path.Open(location);
  FileReader reader(path, 0);
  return ParseJSONFromReader(reader);
}
