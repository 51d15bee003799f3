// SiteDescriptor: the type of a subscribed site (content, master action, operator action,
// custom or mailbox site) with its operator or custom name, read from and written as the
// one-line site type text that the site database keeps in its SiteType column.
#pragma once

#include <cstdint>

#include "platform/text_range.h"
#include "text/strings/auto_ustring.h"

class SiteDescriptor {
 public:
  // A content site.
  SiteDescriptor() = default;

  // Fills the descriptor from a site type text; an unknown text gives a content site. An
  // operator number that is not a numeral raises NotANumeral or NumeralTooLarge, leaving
  // the flags cleared.
  void Parse(UText typeText);
  // A custom name makes an action site a custom site; a mailbox is always an action site.
  void Init(bool actionSite, std::uint32_t owner, UText operatorName, UText customSiteName, bool mailbox);
  // A master action site with no owner and no names.
  void Clear();

  // The site type text, made on first request; valid while the descriptor is unchanged.
  UText FormatTypeTag();

  bool IsActionSite() const { return actionSite_; }
  bool IsOperatorSite() const { return operator_; }
  bool IsCustomSite() const { return custom_; }
  bool IsMailboxSite() const { return mailbox_; }
  std::uint32_t GetOwner() const { return owner_; }
  UText GetOperatorName() const { return operatorName_.AsUText(); }
  UText GetCustomSiteName() const { return customSiteName_.AsUText(); }

  // Flags, owner and both names; the cached type text is not compared.
  bool Equals(const SiteDescriptor& other) const;

 private:
  void Reset();

  bool actionSite_ = false;
  bool operator_ = false;
  bool custom_ = false;
  bool mailbox_ = false;
  std::uint32_t owner_ = 0;
  AutoUString<UTF8> operatorName_;
  AutoUString<UTF8> typeText_;
  AutoUString<UTF8> customSiteName_;
};

namespace SiteTypeTexts {
inline constexpr UText ContentSite{std::string_view(">Tarnel Remote Site")};
inline constexpr UText MasterActionSite{std::string_view(">Master Action Site")};
inline constexpr UText OperatorActionSite{std::string_view(">Operator Action Site")};
inline constexpr UText CustomSite{std::string_view(">Custom Site")};
inline constexpr UText MailboxSite{std::string_view(">Mailbox Site")};
}  // namespace SiteTypeTexts
