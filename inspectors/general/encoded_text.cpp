// Conversions through a converter opened for the call, so that no thread waits for another.
#include "inspectors/general/encoded_text.h"

ByteString TextToEncodedBytes(UText utf8, const IANANamedTextEncoding& encoding, InvalidCharacterAction action) {
  TextEncoding converter(encoding.CName(), action);
  ByteString bytes;
  const CharacterSetResult outcome = converter.FromUTF8(utf8, bytes);
  if (outcome.Code() > 0) throw outcome;
  return bytes;
}

UTF8String EncodedBytesToText(UText bytes, const IANANamedTextEncoding& encoding, InvalidCharacterAction action) {
  TextEncoding converter(encoding.CName(), action);
  UTF8String text;
  const CharacterSetResult outcome = converter.ToUTF8(bytes, text);
  if (outcome.Code() > 0) throw outcome;
  return text;
}
