// The agent's list of revoked computer certificates ("ComputersRevoked.crl", named by the
// caller), read for the revocation store's update. Reading never fails: a file that is missing
// gives an empty list quietly, one that cannot be read or decoded an empty list and a message.
#pragma once

#include <functional>

#include "crypto/x509_crl.h"
#include "platform/files/file_location.h"

// Never null.
OwnedX509CRL ReadCRLFile(const FileLocation& file, const std::function<void(UText)>& onError = {});
