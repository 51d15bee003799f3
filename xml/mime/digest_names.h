// The digest algorithm numbers (OpenSSL NIDs) of the hash names that MIME parameters such as
// micalg carry: "md5", "sha1", "sha-256" and the like, with an optional "pgp-" or "rsa-" prefix.
#pragma once

#include "platform/text_range.h"

// The number of a lower-case name; 0 for a name it does not know, the empty name included.
int ParseDigestAlgorithm(UText name);
