// Reading an IPS configuration file: every entry of the INI reader becomes a setting-pieces
// record, then each record is applied, in file order, to the field it names.
#include "inspectors/packages/ips_image_info.h"

#include <algorithm>

#include "inspectors/general/filesystem_object.h"
#include "inspectors/os/ini_entry_iterator.h"
#include "relevance/engine/no_such_object.h"
#include "text/strings/local_conversions.h"
#include "text/strings/text_range_utilities.h"

namespace {

enum class FieldKind { List, Text, Flag };

// One row of the key table. The kind tells SetProperty which member pointer to follow; the other
// two are null, so a row whose kind and pointer disagree would dereference a null member pointer.
// The three helpers below keep them in step.
struct PublisherField {
  const char* name;
  FieldKind kind;
  std::vector<std::string> IpsPublisherConfig::*list;
  std::string IpsPublisherConfig::*text;
  bool IpsPublisherConfig::*flag;
};

constexpr PublisherField List(const char* name, std::vector<std::string> IpsPublisherConfig::*field) {
  return {name, FieldKind::List, field, nullptr, nullptr};
}
constexpr PublisherField Text(const char* name, std::string IpsPublisherConfig::*field) {
  return {name, FieldKind::Text, nullptr, field, nullptr};
}
constexpr PublisherField Flag(const char* name, bool IpsPublisherConfig::*field) {
  return {name, FieldKind::Flag, nullptr, nullptr, field};
}

using C = IpsPublisherConfig;
// Keys match byte for byte, and each row ties one key to one field. A new publisher key needs a
// field in IpsPublisherConfig and a row here.
constexpr PublisherField kPublisherFields[] = {
    List("origins", &C::Origins),
    List("approved_ca_certs", &C::ApprovedCaCerts),
    Text("repo.refresh_seconds", &C::RepoRefreshSeconds),
    Text("ssl_key", &C::SslKey),
    Flag("sticky", &C::Sticky),
    Flag("disabled", &C::Disabled),
    List("intermediate_certs", &C::IntermediateCerts),
    Text("prefix", &C::Prefix),
    List("property.signature-required-names", &C::SignatureRequiredNames),
    Text("repo.registration_uri", &C::RepoRegistrationUri),
    Flag("repo.registered", &C::RepoRegistered),
    List("mirrors", &C::Mirrors),
    List("revoked_ca_certs", &C::RevokedCaCerts),
    List("repo.related_uris", &C::RepoRelatedUris),
    Text("repo.description", &C::RepoDescription),
    List("signing_ca_certs", &C::SigningCaCerts),
    List("repo.legal_uris", &C::RepoLegalUris),
    List("property.proxied-urls", &C::ProxiedUrls),
    Text("uuid", &C::Uuid),
    Text("ssl_cert", &C::SslCert),
    Text("repo.name", &C::RepoName),
    Text("repo.sort_policy", &C::RepoSortPolicy),
    Text("alias", &C::Alias),
    Text("repo.collection_type", &C::RepoCollectionType),
};

}  // namespace

void IpsPublisherConfig::SetProperty(const std::string& name, const std::string& value) {
  for (const PublisherField& field : kPublisherFields) {
    if (name != field.name) continue;
    switch (field.kind) {
      case FieldKind::List:
        // A list key met again adds to the items already there, while a text or flag key met again
        // replaces the earlier value.
        ParseBracketedList(this->*field.list, UText(value), true);
        break;
      case FieldKind::Text:
        this->*field.text = value;
        break;
      case FieldKind::Flag:
        // Any other spelling, such as "true" or "1", stores false, even over an earlier "True".
        this->*field.flag = value == "True";
        break;
    }
    return;
  }
}

void ParseBracketedList(std::vector<std::string>& list, UText text, bool unique) {
  if (text.View() == "[]") return;
  // Each bracket is removed on its own, so a text with just one of them is accepted too.
  if (UText::EndsWith(text, UText("]"))) --text.end;
  if (UTextStartsWith(text, UText("["))) ++text.begin;
  for (UText item : SplitUText(text, UText(","), true, false)) {
    if (!item.IsEmpty() && item.end[-1] == '\'') --item.end;
    // Emptiness is tested again because an item that is a lone quote was emptied by the line
    // above.
    if (!item.IsEmpty() && *item.begin == '\'') ++item.begin;
    // Trimming after the quotes are gone also removes blanks that stood inside them: ' a ' becomes
    // a.
    item = TrimWhitespace(item);
    if (item.IsEmpty()) continue;
    // A repeated item is left out; the items after it still count.
    if (unique && std::find(list.begin(), list.end(), item.View()) != list.end()) continue;
    list.push_back(item.ToStdString());
  }
}

IpsImageInfo::IpsImageInfo(const std::string& path) {
  const filesystem_object object{FileLocation(ConvertLocal8BitToUTF8(UText(path)).AsUText())};
  if (!object.IsRegularFile()) throw NoSuchObject();

  // The reader ends with NoSuchObject, also for an empty or unopenable file; what was read
  // up to then is the configuration.
  IniEntryIterator entries;
  try {
    IpsSettingPieces setting;
    // The loop has no end condition; it is left by an exception. The same object is moved from and
    // parsed again on each turn, so Parse has to set all of its fields.
    for (std::string entry = entries.First(object);; entry = entries.ReadIniFileAsSectionKeyValues()) {
      setting.Parse(UText(entry));
      Settings.push_back(std::move(setting));
    }
  } catch (const NoSuchObject&) {
  }
  // Runs after the reading has ended, so settings collected before the end of a broken file still
  // count. File order matters: a later version or name replaces an earlier one.
  for (const IpsSettingPieces& setting : Settings) Apply(setting);
}

void IpsImageInfo::Apply(const IpsSettingPieces& s) {
  if (s.Section == "CONFIGURATION" && s.Name == "version") {
    ConfigurationVersion = s.Value;
  } else if (s.Section == "image" && s.Name == "version") {
    ImageVersion = s.Value;
  } else if (s.SectionPrefix == "authority") {
    // The section suffix identifies a publisher, so two sections [authority_pubA] fill one record,
    // and records stand in the order of their first setting.
    auto publisher = std::find_if(Publishers.begin(), Publishers.end(),
                                  [&](const IpsPublisherConfig& p) { return p.PublisherName == s.SectionSuffix; });
    // The iterator returned by insert is taken because growing the vector can invalidate the old
    // one.
    if (publisher == Publishers.end()) publisher = Publishers.insert(Publishers.end(), IpsPublisherConfig(s.SectionSuffix));
    publisher->SetProperty(s.Name, s.Value);
  } else if (s.Section == "property" && s.Name == "publisher-search-order") {
    // Repetitions are kept here, and the "prefix" setting of a "publisher" section appends to the
    // same list.
    ParseBracketedList(PublisherNames, UText(s.Value), false);
  } else if (s.Section == "repository" && s.Name == "version") {
    RepositoryVersion = s.Value;
  } else if (s.Section == "repository" && s.Name == "description") {
    RepositoryDescription = s.Value;
  } else if (s.Section == "repository" && s.Name == "name") {
    RepositoryName = s.Value;
  } else if (s.Section == "publisher" && s.Name == "prefix") {
    ParseBracketedList(PublisherNames, UText(s.Value), false);
  }
}
