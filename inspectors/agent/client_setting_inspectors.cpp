// The client setting family. A secret setting (one of the sensitive names, in any letter case)
// never shows its clear value: "value" gives its protected form, "sha256" the digest of the
// clear text, and the cast leaves the value out.
#include "inspectors/agent/client_setting_inspectors.h"

#include <new>
#include <string>

#include "data/unicode/nfc_normalization.h"
#include "inspectors/general/crypto_inspector_context.h"
#include "relevance/engine/no_inspector_context.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/types/static_registrations.h"
#include "relevance/types/string_value_access.h"
#include "settings/inspector_settings_context.h"
#include "settings/protected_settings.h"
#include "settings/sensitive_setting_names.h"
#include "settings/setting_text_protection.h"
#include "text/charset/client_transcode.h"
#include "text/charset/text_encoding.h"
#include "text/strings/binary_string_errors.h"
#include "text/strings/utf8_validity.h"

namespace {

const UText kClientSection("Client");
const UText kCustomSitesSection("CustomSites");
// The only protected form whose stored text may be shown: it cannot be read back without the
// client's key. The legacy form is the secret in Base64 and is never shown.
const UText kShownProtectionTag("{aes,1}");

InspectorSettingsContext& Settings() { return CurrentInspectorFacet<InspectorSettingsContext>(); }

bool HasValue(UnixSetting& setting) { return setting.Exists() && !setting.IsDeleted(); }

UText ProtectedNameOf(const UnixSetting& setting) {
  return SensitiveSettingNames::Instance().ProtectedValueNameIgnoringCase(UText(setting.Name()));
}

std::string ProtectedText(UText protectedName) { return SettingsStore::GetSetting(protectedName, true); }

// A name or value as the settings file holds it. The agent keeps every setting in UTF-8,
// whatever its locale, so stored text is read as UTF-8 in every process and locale; bytes
// that are no UTF-8 (an "%FF" that the file's decoding made a raw byte) make no string.
std::string StoredText(const std::string& stored) {
  if (!IsValidUTF8(UText(stored))) throw UnrepresentableBinaryStringU8();
  return stored;
}

}  // namespace

std::optional<NamedSetting> LookupSettingInStore(SettingStore<UnixSettingIterator>& store, UText section, UText name) {
  if (name.IsEmpty()) return std::nullopt;
  try {
    UnixSettingIterator iterator = store.FindSetting(section, name);
    NamedSetting found(iterator);
    if (found.AtEnd()) return std::nullopt;
    return NamedSetting::CopyExisting(found);
  } catch (...) {
    // A store that cannot answer a lookup leaves the setting without a value.
    return std::nullopt;
  }
}

std::optional<NamedSetting> LookupClientSetting(UText section, UText name) {
  return LookupSettingInStore(Settings().ClientSettings(), section, name);
}

void BeginSettingEnumeration(SettingEnumeration& state, SettingStore<UnixSettingIterator>& store, UText section) {
  state.iterator_.reset();
  state.iterator_.emplace(store.IterateSubsection(section));
}

void BeginClientSettingEnumeration(SettingEnumeration& state, UText section) {
  BeginSettingEnumeration(state, Settings().ClientSettings(), section);
}

NamedSetting SettingEnumeration::NextLive() {
  if (!iterator_) throw NoSuchObject();
  UnixSettingIterator& iterator = *iterator_;
  while (!iterator.AtEnd() && !HasValue(iterator.Current())) iterator.Next();
  NamedSetting current(iterator);
  NamedSetting result = NamedSetting::CopyExisting(current);
  iterator.Next();
  return result;
}

std::optional<std::string> SettingValueString(NamedSetting& named) {
  UnixSetting& setting = named.Setting();
  if (setting.IsDeleted()) return std::nullopt;
  const UText protectedName = ProtectedNameOf(setting);
  if (protectedName.IsEmpty()) return StoredText(setting.Value().ToStdString());
  return ShownProtectedSettingText(protectedName);
}

std::optional<std::string> ShownProtectedSettingText(UText protectedName) {
  std::string stored = ProtectedText(protectedName);
  if (!UTextStartsWith(UText(stored), kShownProtectionTag)) return std::nullopt;
  return StoredText(stored);
}

namespace {

int Put(void* result, const std::optional<NamedSetting>& setting) {
  if (!setting) return 0;
  new (result) NamedSetting(*setting);
  return 1;
}

int Put(void* result, const std::optional<std::string>& text) {
  if (!text) return 0;
  MakeStringValue(result, UText(*text));
  return 1;
}

NamedSetting& SettingOf(void* value) { return *static_cast<NamedSetting*>(value); }

int ClientSettingNamed(void* result, void* argument, void*, void*, void*) {
  return Put(result, LookupClientSetting(kClientSection, StringValueBytes(argument)));
}

void ConstructEnumeration(void* state) { new (state) SettingEnumeration(); }
void DestroyEnumeration(void* state) { static_cast<SettingEnumeration*>(state)->~SettingEnumeration(); }

int NextSetting(void* result, void*, void*, void* state, void*) {
  new (result) NamedSetting(static_cast<SettingEnumeration*>(state)->NextLive());
  return 1;
}

int FirstClientSetting(void* result, void* argument, void* directObject, void* state, void* data) {
  BeginClientSettingEnumeration(*static_cast<SettingEnumeration*>(state), kClientSection);
  return NextSetting(result, argument, directObject, state, data);
}

int Name(void* result, void*, void* directObject, void*, void*) {
  MakeStringValue(result, UText(StoredText(SettingOf(directObject).Setting().Name())));
  return 1;
}

int Value(void* result, void*, void* directObject, void*, void*) {
  return Put(result, SettingValueString(SettingOf(directObject)));
}

int Sha256(void* result, void*, void* directObject, void*, void*) {
  UnixSetting& setting = SettingOf(directObject).Setting();
  if (setting.IsDeleted()) return 0;
  const UText protectedName = ProtectedNameOf(setting);
  const std::string clear = protectedName.IsEmpty() ? setting.Value().ToStdString()
                                                     : DecodeProtectedSettingValue(UText(ProtectedText(protectedName)));
  // The bytes in the process's local encoding, which the agent and the query tools set alike.
  // A text with no form there has no digest: the digest of a part, or of stand-ins, would
  // answer for a value the setting does not hold.
  ByteString local;
  try {
    local = ConvertUTF8ToNamedEncoding(UText(LocalTextEncodingName()), UText(clear), InvalidCharacterAction::Stop);
  } catch (const ICUResult&) {
    return 0;
  }
  const std::string digest =
      CurrentInspectorFacet<CryptoInspectorContext>().HashText(local.AsUText(), HashDigestAlgorithm::SHA256);
  MakeStringValue(result, NormalizeUTF8(UText(digest)).AsUText());
  return 1;
}

int PutDate(void* result, UnixSetting& setting) {
  const std::int64_t date = setting.EffectiveDate();
  if (date == kNoEffectiveDate) return 0;
  new (result) std::int64_t(date);
  return 1;
}

int EffectiveDate(void* result, void*, void* directObject, void*, void*) {
  return PutDate(result, SettingOf(directObject).Setting());
}

int Enabled(void* result, void*, void* directObject, void*, void*) {
  const UText value = SettingOf(directObject).Setting().Value();
  *static_cast<unsigned char*>(result) = !value.IsEmpty() && UTextEqualsIgnoringCase(value, UText("enabled")) ? 1 : 0;
  return 1;
}

int CustomSiteSubscriptionDate(void* result, void* argument, void*, void*, void*) {
  std::optional<NamedSetting> setting = LookupClientSetting(kCustomSitesSection, StringValueBytes(argument));
  if (!setting) throw NoSuchObject();
  return PutDate(result, setting->Setting());
}

void AsString(void* result, void* operand, void*) {
  UnixSetting& setting = SettingOf(operand).Setting();
  if (setting.IsDeleted()) throw NoSuchObject();
  const std::string value = ProtectedNameOf(setting).IsEmpty() ? setting.Value().ToStdString() : std::string();
  MakeStringValue(result, UText(StoredText(setting.Name()) + "=" + StoredText(value)));
}

void DestroySetting(void* value) { static_cast<NamedSetting*>(value)->~NamedSetting(); }

struct ClientSettingInspectors {
  StaticRegistrations<1, 9> r;
  ClientSettingInspectors() {
    const char* t = "setting";
    // Settings change under a running agent: only the enumerations, which the engine keys by
    // their inputs alone, are cached.
    r.Type(t, sizeof(NamedSetting), nullptr, nullptr, DestroySetting);
    r.PluralProperty(t, "settings", "", "client", t, sizeof(SettingEnumeration), FirstClientSetting, NextSetting,
                     ConstructEnumeration, DestroyEnumeration);
    r.Property(t, "settings", "string", "client", t, ClientSettingNamed, nullptr, nullptr);
    r.Property("name", "names", "", t, "string", Name, nullptr, nullptr);
    r.Property("value", "values", "", t, "string", Value, nullptr, nullptr);
    r.Property("sha256", "sha256s", "", t, "string", Sha256, nullptr, nullptr);
    r.Property("effective date", "effective dates", "", t, "time", EffectiveDate, nullptr, nullptr);
    r.Property("enabled", "enableds", "", t, "boolean", Enabled, nullptr, nullptr);
    r.Property("custom site subscription effective date", "custom site subscription effective dates", "string", "",
               "time", CustomSiteSubscriptionDate, nullptr, nullptr);
    r.Cast("string", t, "string", AsString, nullptr);
  }
};

const ClientSettingInspectors clientSettingInspectors;

}  // namespace
