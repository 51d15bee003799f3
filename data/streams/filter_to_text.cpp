#include "data/streams/filter_to_text.h"

#include "data/streams/data_feeding.h"
#include "data/streams/text_encoding_data_labeller.h"
#include "text/strings/ustring_builder.h"

AutoUString<UTF8> FilterToUTF8String(UText bytes, DataFilter& filter) {
  UStringBuilder<UTF8> builder;
  TextEncodingDataLabeller<UTF8> labeller(builder.AsReceiver());
  DataFiltering::Chain(labeller, bytes, filter);
  return builder.Text().Take();
}
