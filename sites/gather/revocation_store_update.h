// After a gather, the revocation lists a custom or action site carries among its files join the
// process-wide revocation set, against which every later signature check is made; the
// certificates it carries help find the lists' issuers. Plain content sites carry none.
#pragma once

#include "crypto/signature_policy.h"
#include "platform/files/file_location.h"

enum class RevocationSiteKind { Plain, Custom, Action };

// Reads "*_crt.dat" (else "CertStore.dat") as the issuers' certificates, adds every
// "*_crl.dat" and "ComputersRevoked.crl", and, when no "*_crl.dat" list was added, the lists
// that the signature of "Revocations.dat" carries once `policy` authorises its signer. Raises
// nothing: a failure that ends the update is told to the debug log.
void UpdateRevocationStore(const FileLocation& contentFolder, RevocationSiteKind kind, SignatureAcceptancePolicy& policy);
