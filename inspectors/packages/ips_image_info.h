// The configuration file of an IPS image ("pkg5.image") or repository ("pkg5.repository"):
// an INI-like file whose every setting is kept in file order as setting pieces, and from
// which the format versions, the repository's name and description, the publisher names and
// one record per publisher section ([authority_<name>]) are taken. Reading is tolerant: an
// empty or unreadable file gives an empty configuration, and unknown sections and keys live
// only in the settings list.
#pragma once

#include <string>
#include <vector>

#include "inspectors/packages/ips_setting_pieces.h"

// The settings of one publisher section. Lists are filled without repetitions; a flag is
// true exactly for the value "True".
struct IpsPublisherConfig {
  std::string PublisherName;
  std::vector<std::string> Origins;
  std::vector<std::string> ApprovedCaCerts;
  std::string RepoRefreshSeconds;
  std::string SslKey;
  bool Sticky = false;
  bool Disabled = false;
  std::vector<std::string> IntermediateCerts;
  std::string Prefix;
  std::vector<std::string> SignatureRequiredNames;
  std::string RepoRegistrationUri;
  bool RepoRegistered = false;
  std::vector<std::string> Mirrors;
  std::vector<std::string> RevokedCaCerts;
  std::vector<std::string> RepoRelatedUris;
  std::string RepoDescription;
  std::vector<std::string> SigningCaCerts;
  std::vector<std::string> RepoLegalUris;
  std::vector<std::string> ProxiedUrls;
  std::string Uuid;
  std::string SslCert;
  std::string RepoName;
  std::string RepoSortPolicy;
  std::string Alias;
  std::string RepoCollectionType;

  IpsPublisherConfig() = default;
  explicit IpsPublisherConfig(std::string name) : PublisherName(std::move(name)) {}

  // Stores one setting of the section by its name; unknown names are ignored.
  void SetProperty(const std::string& name, const std::string& value);
};

// Appends the items of a list text (['a', 'b'], or a bare a, b) to `list`: brackets and one
// pair of single quotes around each item go, blanks around items go, empty items are
// dropped. Under `unique` an item already in the list is skipped. Nothing is unescaped.
void ParseBracketedList(std::vector<std::string>& list, UText text, bool unique);

struct IpsImageInfo {
  std::string ConfigurationVersion;
  std::string ImageVersion;
  std::vector<IpsSettingPieces> Settings;
  std::vector<std::string> PublisherNames;
  std::vector<IpsPublisherConfig> Publishers;
  std::string RepositoryVersion;
  std::string RepositoryDescription;
  std::string RepositoryName;

  // Reads the file at `path` (local 8-bit encoding). NoSuchObject when nothing is there, the
  // path is a link to nothing or names no regular file; InvalidTextEncoding when the path
  // does not convert.
  explicit IpsImageInfo(const std::string& path);

 private:
  void Apply(const IpsSettingPieces& setting);
};
