#include "sites/masthead.h"

#include "platform/files/file_paths.h"
#include "platform/files/file_streams.h"

namespace {

std::string Copy(const BufferRecord& field) { return std::string(field.Text().View()); }

}  // namespace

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
  actionLockOmittedSites.clear();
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
  path.Open(mastheadLocation);
  FileReader reader(path, range.start);
  std::string bytes(range.end - range.start, '\0');
  reader.ReadExactly(MutableUText(bytes.data(), bytes.size()));
  return operators.Parse(bytes);
}
