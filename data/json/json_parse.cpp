// Parser and tree builder chained behind a reader: the bytes are taken as UTF-8 text as
// they are, without a check.
#include "data/json/json_parse.h"

#include "data/json/json_parser.h"
#include "data/json/json_value_maker.h"
#include "data/streams/reader_drains.h"
#include "data/streams/text_encoding_data_labeller.h"
#include "platform/files/file_paths.h"
#include "platform/files/stored_door.h"
#include "platform/files/file_streams.h"

JSONValue::Ptr ParseJSONFromReader(DataReader& reader) {
  JSONValueMaker maker;
  JSONParser parser;
  parser.SetReceiver(&maker);
  TextEncodingDataLabeller<UTF8> labeller(parser.AsReceiver());
  // A reader that stops giving bytes before it reports its end has ended the document.
  ReadAllFromReader(reader, labeller);
  return maker.TopValue();
}

// A text in memory goes to the parser whole, without a copy through the reading buffer.
JSONValue::Ptr ParseJSONText(UText text) {
  JSONValueMaker maker;
  maker.ExpectTextSize(text.Length());
  JSONParser parser;
  parser.SetReceiver(&maker);
  parser.Begin();
  parser.Receive(text);
  parser.End();
  return maker.TopValue();
}

JSONValue::Ptr ParseJSONToTree(const FileLocation& location) {
  UnixPlatform::FileReadingPath path;
  StoredDoor::OpenByPath(location, path);
  FileReader reader(path, 0);
  return ParseJSONFromReader(reader);
}
