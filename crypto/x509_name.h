// X.509 names: owned X509_NAME objects, UTF-8 entries added by NID, and the bytes of an entry.
#pragma once

#include <memory>

#include <openssl/x509.h>

#include "crypto/openssl/openssl_error.h"
#include "platform/text_range.h"

void FreeX509Name(X509_NAME* name);
struct X509NameDeleter {
  void operator()(X509_NAME* name) const { FreeX509Name(name); }
};
using OwnedX509Name = std::unique_ptr<X509_NAME, X509NameDeleter>;

OwnedX509Name NewX509Name();
// Whether the library stores a plain ASCII entry as a PrintableString.
bool X509NameUsesPrintableString();

namespace X509Name {

// Appends an entry of `nid` holding the UTF-8 bytes; `set` as X509_NAME_add_entry_by_NID.
void AddEntry(X509_NAME* name, int nid, UText utf8, int set);
// The bytes of the first entry of `nid`, borrowed from the name; empty when there is none.
UText EntryText(const X509_NAME* name, int nid);

}  // namespace X509Name

// 0 when the two subject names are equal, or are the subjects of the two certificates of one
// built-in pair of equivalent certificates; non-zero otherwise, and when either is absent.
int CompareSubjectNamesWithEquivalents(const X509_NAME* a, const X509_NAME* b);
