// The facets of the evaluation context that the client inspector reads besides storage and
// wake-on-LAN: the agent's authentication with its client certificate, its character sets and
// its banned prefetch plug-ins. Only the agent's host supplies them.
#pragma once

#include <string>
#include <vector>

#include "inspectors/general/x509_certificate_record.h"

class AuthenticationContext {
 public:
  virtual ~AuthenticationContext() = default;
  // Automatic client-certificate key exchange is in force and the agent holds both its
  // certificate and its private key, as the last registration found.
  virtual bool IsAuthenticating() = 0;
  virtual bool HasClientCertificate() = 0;
  virtual X509CertificateRecord ClientCertificate() = 0;
};

struct InspectorCharacterSetContext {
  using Self = InspectorCharacterSetContext;
  void (*ReportCharacterSetName)(Self&, std::string& name) = nullptr;
  // The character set of content files.
  void (*QvfCharacterSetName)(Self&, std::string& name) = nullptr;
  void (*LocalCharacterSetName)(Self&, std::string& name) = nullptr;
  // Replaces `names` with the IANA names the conversion library offers, sorted, each once.
  void (*ListCharacterSetNames)(Self&, std::vector<std::string>& names) = nullptr;

  virtual ~InspectorCharacterSetContext() = default;
};

struct InspectorPluginBlackListContext {
  using Self = InspectorPluginBlackListContext;
  // Replaces `names` with the prefetch plug-ins banned until the agent restarts.
  void (*ListBannedPrefetchPlugins)(Self&, std::vector<std::string>& names) = nullptr;

  virtual ~InspectorPluginBlackListContext() = default;
};
