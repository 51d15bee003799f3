#include "platform/local_text.h"

#include <atomic>

namespace LocalText {
namespace {

std::string Copy(UText input) { return input.ToStdString(); }

// Installed once before main and only read afterwards; atomics keep late readers well-defined.
std::atomic<Converter> toUTF8{&Copy};
std::atomic<Converter> fromUTF8{&Copy};

}  // namespace

void Install(Converter local8BitToUTF8, Converter utf8ToLocal8Bit) {
  toUTF8.store(local8BitToUTF8 ? local8BitToUTF8 : &Copy);
  fromUTF8.store(utf8ToLocal8Bit ? utf8ToLocal8Bit : &Copy);
}

std::string Local8BitToUTF8(UText input) { return toUTF8.load()(input); }
std::string UTF8ToLocal8Bit(UText input) { return fromUTF8.load()(input); }

}  // namespace LocalText
