// The trust for servers outside the deployment: the default CA bundle in the storage folder,
// and the bundle file assembled for a download from the trusted download certificates, the
// certificate folder and file of the download settings, and the default bundle.
#pragma once

#include "platform/files/file_location.h"
#include "platform/text_range.h"

// "__TVKData/TVK Support Test/ca-bundle.crt" of the storage folder when something is there
// (a dangling link counts), else "__TVKData/TVK Support/ca-bundle.crt".
FileLocation DefaultCABundleLocation();
// The storage folder's "TrustedDownloadCerts".
FileLocation TrustedDownloadCertsLocation();
// "_TVKClient_Download_UntrustedSites" (default false).
bool DownloadUntrustedSitesAllowed();

// Where the certificates beyond the trusted folder come from; empty locations are unused.
struct DownloadCaSources {
  FileLocation certificateFolder;  // "_TVKClient_Download_CaCertDirectory"
  FileLocation certificateFile;    // "_TVKClient_Download_CaCertPath"
  bool ignoreDefault = false;      // "_TVKClient_Download_IgnoreDefaultCaCerts"
};
// The three settings of the client settings store.
DownloadCaSources DownloadCaSourcesFromSettings();

// Everything a transfer to an outside server is trusted by, read at once, so that a transfer
// on a thread of its own reads no settings.
struct DownloadTrustSettings {
  bool untrustedAllowed = false;  // "_TVKClient_Download_UntrustedSites"
  DownloadCaSources sources;
};
DownloadTrustSettings DownloadTrustFromSettings();

// The job thread's trace of the assembly; without one, a failing source ends the assembly.
class CaBundleTrace {
 public:
  virtual ~CaBundleTrace() = default;
  virtual void Trace(UText line) = 0;
};

// Fills `output` (an existing regular file, rewritten from its start) with every "crt" and
// "pem" file of the trusted folder and of the certificate folder, then the certificate file,
// each followed by "\n", then the default bundle unless told to ignore it. Answers the output
// when something was written or the default is ignored, else the default location; a missing
// or non-regular output gives the default location and nothing is written. With a trace, a
// failing step is traced and the next one goes on.
FileLocation BuildDownloadCABundle(const FileLocation& output, const DownloadCaSources& sources,
                                   CaBundleTrace* trace = nullptr);
// The same with the sources of the client settings.
FileLocation BuildDownloadCABundle(const FileLocation& output);
