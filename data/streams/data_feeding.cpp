/*
 * Sends byte ranges into a receiver as one stream, directly or through a filter put in front of
 * it.
 */
#include "data/streams/data_feeding.h"

#include "platform/streams/data_filterer.h"

void ReceivePieces(DataReceiver& receiver, std::span<const UText> pieces) {
  for (UText piece : pieces) receiver.Receive(piece);
}

void ReceiveRange(DataReceiver& receiver, std::span<const UText> pieces) {
  receiver.Begin();
  ReceivePieces(receiver, pieces);
  receiver.End();
}

void DataFiltering::Chain(DataReceiver& next, UText bytes, DataFilter& filter) {
  DataFilterer filterer(filter, next);
  DataReceiver::ReceiveWhole(filterer, bytes);
}

void DataFiltering::FilterWhole(DataReceiver& next, std::span<const UText> pieces, DataFilter& filter) {
  // The filterer sees a single Begin and End around all the pieces, not a pair for each.
  DataFilterer filterer(filter, next);
  ReceiveRange(filterer, pieces);
}

std::string FilterToString(UText bytes, DataFilter& filter) {
  std::string result;
  // Writes into `result` by reference, and its Begin clears the string.
  StringReceiver receiver(result);
  DataFiltering::Chain(receiver, bytes, filter);
  return result;
}
