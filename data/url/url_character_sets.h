// The character classes of URL syntax as byte sets, each built once on first use and only
// read afterwards. The sets that contain '%' take an existing escape as already encoded.
#pragma once

#include "platform/ascii.h"

const CharacterSet& URLCharacterClasses();          // unreserved: A-Z a-z 0-9 - . _ ~
const CharacterSet& URLSubComponentDelimiterSet();  // sub-delims: ! $ & ' ( ) * + , ; =
const CharacterSet& URLGenDelimiterSet();           // gen-delims: : / ? # [ ] @
const CharacterSet& URLReservedSet();               // gen-delims and sub-delims
const CharacterSet& URLPathCharacterSet();          // pchar: unreserved % sub-delims : @
const CharacterSet& URLQueryCharacterSet();         // pchar / ?
const CharacterSet& URLFragmentCharacterSet();      // pchar / ?
const CharacterSet& URLSegmentNoColonSet();         // pchar without :
const CharacterSet& URLRegNameSet();                // unreserved % sub-delims
const CharacterSet& URLUserInfoSet();               // unreserved % sub-delims :
const CharacterSet& URLPrintableSet();              // space to ~ without %
