#include "platform/streams/data_filterer.h"

namespace {
constexpr std::size_t kOutputBufferSize = 4096;
}

void DataFilterer::Receive(UText bytes) {
  char buffer[kOutputBufferSize];
  while (!bytes.IsEmpty()) {
    MutableUText output(buffer, sizeof buffer);
    filter_.Filter(bytes, output);
    if (output.begin != buffer) next_.Receive(UText(buffer, static_cast<const char*>(output.begin)));
  }
}

void DataFilterer::End() {
  char buffer[kOutputBufferSize];
  while (!filter_.IsStreamEnd()) {
    MutableUText output(buffer, sizeof buffer);
    filter_.Finish(output);
    if (output.begin != buffer) next_.Receive(UText(buffer, static_cast<const char*>(output.begin)));
  }
  next_.End();
}
