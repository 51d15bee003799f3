// The commands that change the agent itself: gathering, relay selection, subscriptions,
// forced evaluation, settings, administrators and administrative rights, parameters, custom
// sites and the client certificate. Most hand their text to the agent's context; the
// administrative-rights and custom-site commands read their own words and write through the
// client settings store with the command's effective date.
#include <string>

#include "actions/action_shell_command.h"
#include "actions/custom_site_url.h"
#include "actions/dated_client_setting.h"
#include "data/system/action_lock_texts.h"
#include "data/url/url_encoding.h"
#include "text/strings/text_encodings.h"

namespace {

const UText kClientKey("Client");
const UText kCustomSitesKey("CustomSites");
const UText kAdministrativeRights("__AdministrativeRights");

UText FirstWord(ActionTokenCursor& words, UText text) { return ActionTokenCursor::First(words, text, false); }
UText NextWord(ActionTokenCursor& words) { return ActionTokenCursor::Next(words, false); }

}  // namespace

bool ActionShellCommand::ExecuteEnableGathering() {
  context_->SetGatherManualOnly(false);
  context_->SetControlFlag(1);
  LogSucceeded(ArgumentText());
  return true;
}

bool ActionShellCommand::ExecuteRelaySelect() {
  context_->RequestRelaySelect();
  LogSucceeded(ArgumentText());
  return true;
}

bool ActionShellCommand::ExecuteSiteForceEvaluation() {
  if (!context_->ForceSiteEvaluation()) {
    ReportFailure("Site not found", ArgumentText());
    return false;
  }
  LogSucceeded(ArgumentText());
  return true;
}

bool ActionShellCommand::ExecuteSetting(bool remove) {
  const ActionCommandContext::LockSettingWords lock{ActionLockTexts::StateSetting, ActionLockTexts::LockedValue,
                                                    ActionLockTexts::UnlockedValue};
  if (remove) return context_->DeleteSettingCommand(ArgumentText(), TokenCursor(), lock, false, Tag());
  return context_->WriteSettingCommand(ArgumentText(), TokenCursor(), lock, false, Tag());
}

bool ActionShellCommand::ExecuteAdministrator(bool remove) {
  if (remove) return context_->DeleteAdministrator(ArgumentText(), TokenCursor(), false, Tag());
  return context_->AddAdministrator(ArgumentText(), TokenCursor(), false, Tag());
}

// The cursor stands before "on"; takes it and the date after it.
bool ActionShellCommand::ReadOnAndDate(UText onWord, UText text, UText& date) {
  if (onWord.View() != "on") {
    ReportFailure("Missing 'on' keyword", text);
    return false;
  }
  date = NextWord(TokenCursor());
  if (date.IsEmpty()) {
    ReportFailure("Missing effective date", text);
    return false;
  }
  return true;
}

bool ActionShellCommand::ExecuteAdministrativeRights(UText value) {
  AutoUString<UTF8> substituted;
  if (!SubstituteArgumentsOrReport(substituted)) return false;
  const UText text = substituted.AsUText();
  UText date;
  if (!ReadOnAndDate(FirstWord(TokenCursor(), text), text, date)) return false;
  if (!WriteDatedClientSetting(kClientKey, kAdministrativeRights, value, date)) {
    ReportFailure("Error writing setting to settings store", text);
    return false;
  }
  context_->UpdateOperatorSites();
  LogSucceeded(text);
  return true;
}

// Both custom-site commands begin with the tag, the first word of the substituted text; an
// empty one ends them without a report.
bool ActionShellCommand::StartCustomSiteCommand(AutoUString<UTF8>& substituted, UText& tag) {
  if (!SubstituteArgumentsOrReport(substituted)) return false;
  tag = FirstWord(TokenCursor(), substituted.AsUText());
  return !tag.IsEmpty();
}

bool ActionShellCommand::ExecuteCustomSiteSubscribe() {
  AutoUString<UTF8> substituted;
  UText tag;
  if (!StartCustomSiteCommand(substituted, tag)) return false;
  const UText text = substituted.AsUText();
  ActionTokenCursor& words = TokenCursor();
  if (NextWord(words).View() != "as") {
    ReportFailure("Missing 'as' keyword", text);
    return false;
  }
  // A stored tag no URL can be made of would fail every later check of the subscriptions.
  if (!IsSubscribableSiteTag(tag)) {
    ReportFailure("Invalid sitetag", text);
    return false;
  }
  const UText name = NextWord(words);
  if (name.IsEmpty()) {
    ReportFailure("Missing sitename", text);
    return false;
  }
  // The name travels escaped in the content encoding; a failure here leaves the command.
  const AutoUString<UTF8> siteName = UrlDecodeToText(
      name, IANANamedTextEncoding(UText(context_->ContentEncodingName())), InvalidCharacterAction::Stop);
  UText date;
  if (!ReadOnAndDate(NextWord(words), text, date)) return false;
  return FinishCustomSiteChange(WriteDatedClientSetting(kCustomSitesKey, tag, siteName.AsUText(), date),
                                "Error writing custom site designator to registry", text);
}

bool ActionShellCommand::ExecuteCustomSiteUnsubscribe() {
  AutoUString<UTF8> substituted;
  UText tag;
  if (!StartCustomSiteCommand(substituted, tag)) return false;
  const UText text = substituted.AsUText();
  // Any valid tag: a subscription stored without the prefix can still be taken back.
  if (!IsValidSiteTag(tag)) {
    ReportFailure("Invalid sitetag", text);
    return false;
  }
  UText date;
  if (!ReadOnAndDate(NextWord(TokenCursor()), text, date)) return false;
  return FinishCustomSiteChange(DeleteDatedClientSetting(kCustomSitesKey, tag, date),
                                "Error writing custom site setting to registry", text);
}

// A changed subscription: the agent learns that its settings changed and checks its sites.
bool ActionShellCommand::FinishCustomSiteChange(bool written, UText failure, UText text) {
  if (!written) {
    ReportFailure(failure, text);
    return false;
  }
  context_->SetSettingsChanged();
  context_->CheckCustomSites();
  LogSucceeded(text);
  return true;
}

bool ActionShellCommand::ExecuteClientCertificateRefresh() {
  std::string error;
  if (!context_->RenewClientCertificate(error)) {
    ReportFailure(UText(error), ArgumentText());
    return false;
  }
  LogSucceeded(ArgumentText());
  return true;
}
