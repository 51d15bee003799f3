/*
 * Fills a masthead record from a signed file and later reads the operator list on demand. Parsing
 * loads the file once, verifies the signature and locates the parts in those same bytes, and
 * copies the headers only when the signer's kind is known. It leaves part ranges behind that the
 * operator list read relies on, so parsing comes first.
 */
#include "sites/masthead.h"

#include "crypto/pkcs7_message_set.h"
#include "crypto/x509_certificate.h"
#include "data/streams/read_all.h"
#include "data/url/url_info.h"
#include "data/url/url_resolution.h"
#include "platform/files/file_paths.h"
#include "platform/files/file_streams.h"
#include "platform/files/stored_door.h"
#include "sites/certificate_labels.h"
#include "sites/masthead_part_locator.h"
#include "sites/masthead_reading.h"
#include "sites/masthead_signature_policy.h"

namespace {

std::string Copy(const BufferRecord& field) { return std::string(field.Text().View()); }

// A site is gathered from a server: its gather URL (else its site location), resolved against the
// masthead file's own URL, must name one, never a local file.
void RequireGatherableURL(const Masthead& masthead, const FileLocation& mastheadLocation) {
  // The gather URL wins when both are present; with neither there is nothing to resolve.
  const std::string& chosen = masthead.gatherUrl.empty() ? masthead.siteLocation : masthead.gatherUrl;
  if (chosen.empty()) throw InvalidMastheadError();
  const AutoUString<UTF8> base = URLInfo::FromFileLocation(mastheadLocation);
  AutoUString<UTF8> resolved{UText(chosen)};
  URLResolveToText(resolved, base.AsUText());
  const URLInfo url(resolved.AsUText());
  if (url.HasScheme() && UTextEqualsIgnoringCase(url.Scheme(), UText("file"))) throw InvalidMastheadError();
}

}  // namespace

void Masthead::Parse(const FileLocation& mastheadLocation, const FileLocation& readLocation, GuardReceiverBase& guard) {
  // Dropped before anything can throw, so a failed refill of a loaded record does not still read
  // as Loaded.
  loadState = MastheadLoadState::NotLoaded;
  try {
    MastheadHeaderSetMaker headerMaker(guard);
    MastheadHeaderSet headers;
    MastheadSignaturePolicy policy;
    PKCS7MessageSet signatures;
    // The maker writes through a pointer to `headers`, so this precedes the parse. Against
    // reference version 2, a version header of 1 gives Older, 2 gives Equal and 3 gives Newer.
    headerMaker.SetOutput(headers, 2);
    partRanges = MastheadPartRanges();
    SignatureAcceptancePolicy& accepting = SignaturePolicy::AddTrustedRoots(policy, headers, MastheadKinds::kEveryMasthead);
    // Read once: the parts are located in the very bytes whose signature was verified.
    UnixPlatform::FileReadingPath path;
    // A site's stored masthead through its row; one the agent was given, wherever it lies.
    if (StoredDoor::OpenStoredForReading(readLocation, path) != StoredFound::Opened) throw InvalidMastheadError();
    FileReader reader(path, 0);
    const std::string bytes = ReadAllToStdString(reader);
    ParseMastheadFromData(UText(bytes), headerMaker, signatures, accepting);
    MastheadPartLocator().Locate(UText(bytes), partRanges);

    const MastheadSignerKind kind = MastheadSignerType(signatures);
    if (kind == MastheadSignerKind::None) throw InvalidMastheadError();
    const std::size_t chains = signatures.AuthorizedChainCount();
    // The last authorized chain supplies the name: of two, the one at index 1. In a chain of
    // three, third from the end is the signer itself.
    const std::string authority(
        X509Certificate::CommonName(CertificateChain::ThirdFromEnd(signatures.AuthorizedChain(chains - 1))).View());

    // A failure before this point leaves the earlier texts in place, with only the load state and
    // part ranges changed.
    CopyHeaders(headers, headerMaker.IsRelevant());
    registrarKind = static_cast<std::int32_t>(kind);
    authorityName = authority;
    loadState = MastheadLoadState::Loaded;
  } catch (const NoAuthorizedSignature&) {
    throw;
  } catch (...) {
    throw InvalidMastheadError();
  }
  RequireGatherableURL(*this, mastheadLocation);
}

void Masthead::CopyHeaders(MastheadHeaderSet& headers, bool isRelevant) {
  ++fillCount;
  organizationCommonName = Copy(headers.organizationCommonName);
  organization = Copy(headers.organization);
  sender = Copy(headers.from);
  subject = Copy(headers.subject);
  webPage = Copy(headers.webPage);
  bulletinBoard = Copy(headers.siteBbs);
  siteLocation = Copy(headers.siteLocation);
  gatherUrl = Copy(headers.siteGatherUrl);
  siteName = Copy(headers.siteName);
  updateInterval = headers.updateFrequency;
  codicil = Copy(headers.siteCodicil);
  assertion = Copy(headers.siteAssertion);
  absoluteDirectory = Copy(headers.absoluteDirectory);
  date = Copy(headers.date);
  versionStatus = headers.mastheadVersionComparison;
  relevant = isRelevant;
  actionLockController = Copy(headers.actionLockController);
  actionLockInitial = Copy(headers.actionLockInitial);
  reportUrl = Copy(headers.siteReportUrl);
  mirrorGatherUrl = Copy(headers.mirrorGatherUrl);
  mirrorDownloadUrl = Copy(headers.mirrorDownloadUrl);
  registrationUrl = Copy(headers.siteRegistrationUrl);
  serialNumber = headers.siteSerialNumber;
  deploymentId = headers.uniqueSiteId;
  // AppendOmittedSite only adds, so without this a second fill would keep the sites of the first.
  actionLockOmittedSites.clear();
  // The count is taken once, before any OmitSiteAt, because it also moves the last site received
  // into the list.
  for (std::size_t i = 0, n = headers.OmitSiteCount(); i < n; ++i) AppendOmittedSite(headers.OmitSiteAt(i));
  requiresFipsCryptography = headers.requireFipsCryptography != 0;
  requiresTls13 = headers.requireTls13 != 0;
  downloadHashAlgorithms = headers.DownloadHashAlgorithms();
  signatureHashAlgorithms = headers.SignatureHashAlgorithms();
  tlsCiphers = headers.tlsCiphers;
  archiveAllowsUtf8 = headers.archiveAllowUtf8 != 0;
  contentCharacterSet = Copy(headers.qvfCharset);
  reportCharacterSet = Copy(headers.reportCharset);
  minimumClientLevel = Copy(headers.minimumClientLevel);
  minimumRelayLevel = Copy(headers.minimumRelayLevel);
  fallbackServer = Copy(headers.fallbackServer);
}

bool Masthead::ReadOperatorList(const FileLocation& mastheadLocation, OperatorList& operators) const {
  const MastheadPartRange& range = partRanges.operatorList;
  if (range.IsEmpty()) return false;
  UnixPlatform::FileReadingPath path;
  if (StoredDoor::OpenStoredForReading(mastheadLocation, path) != StoredFound::Opened) return false;
  // A range of {100, 150} reads 50 bytes from byte 100. The offsets come from the bytes Parse
  // read, so they fit only a file with the same content. IsEmpty has already ruled out an end
  // before the start, which would wrap the unsigned subtraction.
  FileReader reader(path, range.start);
  std::string bytes(range.end - range.start, '\0');
  reader.ReadExactly(MutableUText(bytes.data(), bytes.size()));
  return operators.Parse(bytes);
}
