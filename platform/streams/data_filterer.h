// DataFilterer: the chain stage that runs a DataFilter between a producer and the next
// receiver, passing on each stretch the filter writes.
#pragma once

#include "platform/memory/data_filter.h"
#include "platform/streams/data_receiver.h"

class DataFilterer : public DataReceiver {
 public:
  DataFilterer(DataFilter& filter, DataReceiver& next) : filter_(filter), next_(next) {}

  void Begin() override { next_.Begin(); }
  // Filters until the whole range is consumed.
  void Receive(UText bytes) override;
  // Drains the filter's pending output while it is not at its stream end, then ends `next`.
  void End() override;

 private:
  DataFilter& filter_;
  DataReceiver& next_;
};
