// The sensitive-setting table.
#include "settings/sensitive_setting_names.h"

SensitiveSettingNames::SensitiveSettingNames()
    : rows_{
          {"_TVKServer_Database_Password", "TVKServer_Database_Password"},
          {"_Mastrel Server_ClientRegister_ProxyPass", "Proxy_Password"},
          {"_TVKRelay_Comm_KeyExchangePassword", "TVKRelay_Comm_KeyExchangePassword"},
          {"_TVKRelay_Comm_ClientCertUpdatePassword", "TVKRelay_Comm_ClientCertUpdatePassword"},
          {"_TVKClient_Comm_ProxyPass", "TVKClient_Comm_ProxyPass"},
          {"_TVKRelay_Diagnostics_Password", "TVKRelay_Diagnostics_Password"},
          // The wake-on-LAN forwarding password is as secret as the others.
          {"_TVKClient_Comm_WakeOnLanForwardingSubnetPassword", "TVKClient_Comm_WakeOnLanForwardingSubnetPassword"},
          {"_TVKClient_SecureRegistration", "_TVKClient_SecureRegistration"},
          {"EmailServerPassword", "EmailServerPassword"},
          {"EmailServerClientID", "EmailServerClientID"},
          {"EmailServerTenantID", "EmailServerTenantID"},
          {"EmailServerClientSecret", "EmailServerClientSecret"},
          {"EmailServerAccessToken", "EmailServerAccessToken"},
          {"EmailServerRefreshToken", "EmailServerRefreshToken"},
          {"EmailServerTokenAuthorizationURI", "EmailServerTokenAuthorizationURI"},
      } {}

const SensitiveSettingNames& SensitiveSettingNames::Instance() {
  static const SensitiveSettingNames table;
  return table;
}

bool SensitiveSettingNames::Contains(UText name) const { return !ProtectedValueName(name).IsEmpty(); }

UText SensitiveSettingNames::ProtectedValueName(UText name) const {
  for (const auto& [key, protectedName] : rows_)
    if (UTextEquals(UText(key), name)) return UText(protectedName);
  return UText();
}

UText SensitiveSettingNames::ProtectedValueNameIgnoringCase(UText name) const {
  for (const auto& [key, protectedName] : rows_)
    if (UTextEqualsIgnoringCase(UText(key), name)) return UText(protectedName);
  return UText();
}
