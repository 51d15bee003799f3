// The bios family: the vocabulary of a computer's BIOS, which this platform has none of; every
// property and the cast give no value.
#include "inspectors/agent/inspector_family.h"

namespace {

int NoBios(void*, void*, void*, void*, void*) { throw NoSuchObject(); }
void NoBiosText(void*, void*, void*) { throw NoSuchObject(); }

struct BiosInspectors {
  StaticRegistrations<1, 4> r;
  BiosInspectors() {
    const char* b = "bios";
    r.Type(b, 1, nullptr, nullptr);
    r.Property(b, "bioses", "", "", b, NoBios, nullptr, NoCacheHook);
    r.Property("date", "dates", "", b, "string", NoBios, nullptr, NoCacheHook);
    r.Property("version", "versions", "", b, "string", NoBios, nullptr, NoCacheHook);
    r.Cast("string", b, "string", NoBiosText, PassThroughCacheHook);
  }
};

const BiosInspectors biosInspectors;

}  // namespace
