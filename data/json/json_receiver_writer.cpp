// NormalizeJSONText: parser, receiver writer and writer chained into a string.
#include "data/json/json_receiver_writer.h"

#include "data/json/json_parser.h"

AutoUString<UTF8> NormalizeJSONText(UText text) {
  AutoUString<UTF8> result;
  UStringReceiver<AutoUString<UTF8>> collector(result);
  JSONWriter writer(&collector.AsReceiver());
  JSONReceiverWriter receiver(&writer);
  JSONParser parser;
  parser.SetReceiver(&receiver);
  parser.Begin();
  parser.Receive(text);
  parser.End();
  return result;
}
