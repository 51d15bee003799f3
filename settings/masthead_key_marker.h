// The marker that starts a value encrypted with keys derived from the deployment's masthead,
// and what the masthead-derived key encryptor reads: the common name of the masthead
// certificate that takes part in the derivation and the lock under which it is created.
#pragma once

#include "platform/text_range.h"
#include "platform/threads/reentrant_mutex.h"

inline constexpr UText kMastheadDerivedKeyMarker(std::string_view("+TVK+"));
inline constexpr UText kMastheadDerivedKeyCommonName(std::string_view("VuzazuVede Registrar:Secure License"));

// Bytewise and case-sensitive: the text begins with the five marker bytes.
bool HasMastheadDerivedKeyMarker(UText text);

// Serialises the creation of the process-wide encryptor; built before first use and
// destroyed at exit after an encryptor created under it.
ReentrantMutex& MastheadDerivedKeysEncryptorMutex();
