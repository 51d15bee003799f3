// The client's built-in English texts. Each is its own key into the text overrides that the
// agent's initialisation installs, so a replacement file can change any visible text. Texts
// for widgets come out in the locale's multibyte encoding (zero-terminated, as Xt takes them);
// the few that callers combine further stay UTF-8.
#pragma once

#include <cstdint>

#include "text/format/format_overrides.h"
#include "text/strings/auto_ustring.h"

// A text in the locale's multibyte encoding, followed by one zero byte inside its storage.
using DisplayText = AutoUString<Local8Bit>;
inline const char* DisplayCString(const DisplayText& text) { return text.begin(); }

// The key and the text to render for a built-in text.
using LookedUpText = FormatKeyAndEffective;

// Built-in texts by the form their accessor returns: UTF-8 ones, and display ones that fall
// back to "<Invalid String>" when the locale cannot show them.
struct CannedUTF8Entry {
  const char* builtIn;
};
struct CannedDisplayEntry {
  const char* builtIn;
};

namespace CannedText {
inline constexpr CannedUTF8Entry Offers{"Offers"};
inline constexpr CannedUTF8Entry Progress{"Progress"};
inline constexpr CannedUTF8Entry RestartNow{"Restart Now"};
inline constexpr CannedUTF8Entry ShutdownNow{"Shutdown Now"};
inline constexpr CannedUTF8Entry Technician{"Technician"};
inline constexpr CannedUTF8Entry Dashboard{"Dashboard"};
inline constexpr CannedUTF8Entry RestartRequest{
    "Your system administrator is requesting that you restart your computer.  Please save any unsaved work and "
    "then take this action to restart your computer."};
inline constexpr CannedUTF8Entry ShutdownRequest{
    "Your system administrator is requesting that you shutdown your computer.  Please save any unsaved work and "
    "then take this action to shutdown your computer."};

inline constexpr CannedDisplayEntry ViewPostponedActionsMenu{"&View Postponed Actions..."};
inline constexpr CannedDisplayEntry RunningActionsHeading{"The following actions are currently running on this computer:"};
inline constexpr CannedDisplayEntry Cancel{"Cancel"};
inline constexpr CannedDisplayEntry CopyMenu{"&Copy{_tab}Ctrl-C"};
inline constexpr CannedDisplayEntry OpenActionRequestsMenu{"Open Vantor &Action Requests"};
inline constexpr CannedDisplayEntry ShowHiddenOffers{"Show Hidden Offers"};
inline constexpr CannedDisplayEntry ViewPostponedActions{"View Postponed Actions"};
inline constexpr CannedDisplayEntry ActionNameLabel{"Action Name:"};
inline constexpr CannedDisplayEntry PasteMenu{"&Paste{_tab}Ctrl-V"};
inline constexpr CannedDisplayEntry Loading{"Loading..."};
inline constexpr CannedDisplayEntry ActionDetails{"Action Details"};
inline constexpr CannedDisplayEntry NotCurrentlyAvailable{"Not Currently Available"};
inline constexpr CannedDisplayEntry Accept{"Accept"};
inline constexpr CannedDisplayEntry SnoozePrompt{"Click Snooze to be reminded again:"};
inline constexpr CannedDisplayEntry PreviewAction{"Preview Action..."};
inline constexpr CannedDisplayEntry ActionRequestsTitle{"Vantor Action Requests"};
inline constexpr CannedDisplayEntry ApplicationCountLabel{"Application Count:"};
inline constexpr CannedDisplayEntry AboutTitle{"About Vantor Tessrel"};
inline constexpr CannedDisplayEntry FileMenu{"&File"};
inline constexpr CannedDisplayEntry ConfirmationPrompt{
    "This action requires you to acknowledge the following confirmation message:"};
inline constexpr CannedDisplayEntry HelpMenu{"&Help"};
inline constexpr CannedDisplayEntry TakeAllActions{"Take All Actions"};
inline constexpr CannedDisplayEntry ActionIDLabel{"Action ID:"};
inline constexpr CannedDisplayEntry ExitMenu{"E&xit Tessrel"};
inline constexpr CannedDisplayEntry CutMenu{"Cu&t{_tab}Ctrl-X"};
inline constexpr CannedDisplayEntry EnteringRestrictedMode{"Entering Restricted Mode"};
inline constexpr CannedDisplayEntry OpenMenu{"&Open Vantor Tessrel"};
inline constexpr CannedDisplayEntry ConfirmationRequired{"Confirmation Required"};
inline constexpr CannedDisplayEntry EditMenu{"&Edit"};
inline constexpr CannedDisplayEntry HelpTopicsMenu{"Vantor Tessrel &Help Topics"};
inline constexpr CannedDisplayEntry LastStatusChangeLabel{"Last Status Change:"};
inline constexpr CannedDisplayEntry InvalidString{"<Invalid String>"};
inline constexpr CannedDisplayEntry AboutMenu{"&About Vantor Tessrel..."};
inline constexpr CannedDisplayEntry RetryCountLabel{"Retry Count:"};
inline constexpr CannedDisplayEntry ProductName{"Vantor Tessrel"};
inline constexpr CannedDisplayEntry ActionIssuerLabel{"Action Issuer:"};
inline constexpr CannedDisplayEntry ActionScriptPreview{"Action Script Preview"};
inline constexpr CannedDisplayEntry Dismiss{"Dismiss"};
inline constexpr CannedDisplayEntry LastCompleteLineLabel{"Last Complete Line Number:"};
inline constexpr CannedDisplayEntry Hide{"Hide"};
inline constexpr CannedDisplayEntry CategoryLabel{"Category:"};
inline constexpr CannedDisplayEntry IssuedTimeLabel{"Issued Time:"};
inline constexpr CannedDisplayEntry AboutShortMenu{"&About Tessrel"};
inline constexpr CannedDisplayEntry SearchLabel{"Search:"};
inline constexpr CannedDisplayEntry ActionScript{"Action Script"};
inline constexpr CannedDisplayEntry ScriptTypeLabel{"Script Type:"};
}  // namespace CannedText

// The built-in text as the current overrides render it: UTF-8, or converted for display.
AutoUString<UTF8> GetCannedText(CannedUTF8Entry entry);
DisplayText GetCannedText(CannedDisplayEntry entry);

// "You Have {number} New Offers"; 1 has a singular text of its own. UTF-8.
AutoUString<UTF8> NewOffersText(std::int32_t count);
// "Vantor Tessrel version {version}" with the client's built-in version.
DisplayText VersionText();
// 0 and 1 have texts of their own; other counts fill "You have {number} pending actions.".
DisplayText PendingActionsText(std::int32_t count);
// The quiet period's start and end (microseconds since 1970 UTC) as local times of day.
DisplayText QuietFeatureDisabledText(const std::int64_t& start, const std::int64_t& end);
DisplayText QuietApplicationClosingText(const std::int64_t& start, const std::int64_t& end);
// Shown as written: never looked up or formatted.
DisplayText LegalNoticeText();

// The client's version text.
inline constexpr const char* ClientUIVersion = "11.0.5.203";

// The building blocks of the accessors, for the dialogs that compose texts of their own.
// Converts for display; a conversion failure propagates.
DisplayText ToLocalDisplayString(UText utf8);
// A null text is the empty text.
LookedUpText LookupCannedText(const char* builtIn);
// Formats with no arguments and converts; no fallback.
DisplayText GetCannedString(const LookedUpText& text);
// Converts, or gives "<Invalid String>" (itself looked up) when the locale cannot show the text.
DisplayText ToLocalDisplayStringOrInvalid(AutoUString<UTF8> utf8);
