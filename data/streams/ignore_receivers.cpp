#include "data/streams/ignore_receivers.h"

namespace {
// Constant-initialised: they exist before any static constructor runs.
constinit IgnoreDataReceiver ignoreData;
constinit IgnoreLineReceiver ignoreLines;
constinit IgnoreMessageReceiver ignoreMessage;
}  // namespace

IgnoreDataReceiver& IgnoreDataReceiver::Instance() { return ignoreData; }
IgnoreLineReceiver& IgnoreLineReceiver::Instance() { return ignoreLines; }
IgnoreMessageReceiver& IgnoreMessageReceiver::Instance() { return ignoreMessage; }
