#include "crypto/x509_name.h"

void FreeX509Name(X509_NAME* name) { X509_NAME_free(name); }

OwnedX509Name NewX509Name() {
  X509_NAME* name = X509_NAME_new();
  if (!name) throw CreateX509_NAME_Failed();
  return OwnedX509Name(name);
}

bool X509NameUsesPrintableString() {
  OwnedX509Name name = NewX509Name();
  X509Name::AddEntry(name.get(), NID_commonName, UText("FT"), 0);
  const ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name.get(), 0));
  return ASN1_STRING_type(data) == V_ASN1_PRINTABLESTRING;
}

namespace X509Name {

void AddEntry(X509_NAME* name, int nid, UText utf8, int set) {
  if (X509_NAME_add_entry_by_NID(name, nid, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(utf8.begin),
                                 static_cast<int>(utf8.Length()), -1, set) == 0)
    throw AddX509_NAME_Entry_Failed();
}

UText EntryText(const X509_NAME* name, int nid) {
  if (!name) return UText();
  const int index = X509_NAME_get_index_by_NID(name, nid, -1);
  if (index < 0) return UText();
  const ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
  if (!data) return UText();
  return UText(reinterpret_cast<const char*>(ASN1_STRING_get0_data(data)),
               static_cast<std::size_t>(ASN1_STRING_length(data)));
}

}  // namespace X509Name

int CompareSubjectNamesWithEquivalents(const X509_NAME* a, const X509_NAME* b) {
  if (!a || !b) return 1;
  // No pairs of equivalent certificates are built in yet: a renamed signing authority would
  // add its old and new subjects here.
  return X509_NAME_cmp(a, b) == 0 ? 0 : 1;
}
