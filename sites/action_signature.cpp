// Checking an action's signature: its signer must descend from an authority of the action
// site's masthead, under the file-list policy of the action's own site.
#include <cerrno>
#include <exception>

#include "crypto/pkcs7_message_set.h"
#include "crypto/signed_message_reader.h"
#include "settings/client_folders.h"
#include "sites/certificate_labels.h"
#include "sites/file_list_signature_policy.h"
#include "sites/masthead_reading.h"
#include "sites/site.h"
#include "sites/site_certificate_files.h"

namespace {

// The "DBName:" label of the signer, else the common name of the authority it descends from.
std::string SignerName(const STACK_OF(X509) * chain) {
  const X509* signer = sk_X509_value(chain, 0);
  const UText label = X509Certificate::SubjectLabel(signer, "DBName:");
  if (label.Length() != 0) return label.ToStdString();
  const X509* authority = CertificateChain::ThirdFromEnd(chain);
  return X509Certificate::CommonNameRange(authority ? authority : signer).ToStdString();
}

}  // namespace

bool Site::VerifyActionSignature(const Site* site, UText actionText, std::string& signerName) {
  if (!site) return false;
  // Read outside the verification: a site whose folder is gone is not merely unsigned.
  FileStatus folder;
  if (FileStatus::LStat(folder, site->SiteFolder()) != 0 || folder.kind == FileStatus::Absent)
    throw FileItemError(site->SiteFolder(), ENOENT);
  FolderEntryCounter counter;
  const OwnedX509Stack siteCertificates = ReadSiteCertificates(site->SiteFolder(), counter);
  try {
    MastheadHeaderSet headers;
    PKCS7MessageSet mastheadSignatures;
    ParseAcceptedMastheadFile(GetActionMastheadLocation(), headers, mastheadSignatures);

    // A site without an owner still takes no signer outside the masthead's authorities.
    const SiteDescriptor& descriptor = site->Descriptor();
    const bool owned = descriptor.GetOwner() != 0;
    FileListSignaturePolicy policy(owned && descriptor.IsActionSite(), static_cast<std::int32_t>(descriptor.GetOwner()),
                                   owned && descriptor.IsOperatorSite(), false, std::string());
    SignaturePolicy::AddCertificates(policy, mastheadSignatures);
    SetLenientVerifyCallback(policy);

    PKCS7MessageSet set;
    MakeSignedMessage(actionText, policy, set, sk_X509_num(siteCertificates.get()) > 0 ? siteCertificates.get()
                                                                                       : nullptr);
    if (set.AuthorizedChainCount() != 0) signerName = SignerName(set.AuthorizedChain(0));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}
