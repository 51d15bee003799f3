// Parsing and formatting site type texts. An operator number above 2^32 - 102 is kept but
// does not make an operator site: those numbers are not given to operators.
#include "data/system/site_descriptor.h"

#include "data/numerals/numerals.h"
#include "text/format/format_message.h"

namespace {

constexpr std::uint32_t kHighestOperatorNumber = 4294967194u;

// The text after `prefix` and a ":" right behind it; false when `text` does not start so.
bool AfterPrefixAndColon(UText text, UText prefix, UText& rest) {
  if (!UTextStartsWith(text, prefix) || text.Length() <= prefix.Length() || text.begin[prefix.Length()] != ':')
    return false;
  rest = UText(text.begin + prefix.Length() + 1, text.end);
  return true;
}

}  // namespace

void SiteDescriptor::Reset() {
  actionSite_ = operator_ = custom_ = mailbox_ = false;
  owner_ = 0;
  operatorName_.Reset();
  typeText_.Reset();
  customSiteName_.Reset();
}

void SiteDescriptor::Parse(UText text) {
  Reset();
  UText rest;
  if (UTextEquals(text, SiteTypeTexts::ContentSite)) return;
  if (UTextEquals(text, SiteTypeTexts::MasterActionSite)) {
    actionSite_ = true;
    return;
  }
  if (AfterPrefixAndColon(text, SiteTypeTexts::CustomSite, rest)) {
    custom_ = true;
    customSiteName_.AssignUText(rest);
    return;
  }
  if (UTextEquals(text, SiteTypeTexts::MailboxSite)) {
    mailbox_ = actionSite_ = true;
    return;
  }
  if (AfterPrefixAndColon(text, SiteTypeTexts::OperatorActionSite, rest)) {
    std::ptrdiff_t colon = UText::Find(rest, UText(":"));
    if (colon < 0) return;
    owner_ = ParseDecimal32(UText(rest.begin, rest.begin + colon));
    if (owner_ > kHighestOperatorNumber) return;
    actionSite_ = operator_ = true;
    operatorName_.AssignUText(UText(rest.begin + colon + 1, rest.end));
  }
}

void SiteDescriptor::Init(bool actionSite, std::uint32_t owner, UText operatorName, UText customSiteName,
                          bool mailbox) {
  owner_ = owner;
  operatorName_.AssignUText(operatorName);
  customSiteName_.AssignUText(customSiteName);
  typeText_.Reset();
  if (actionSite && !customSiteName.IsEmpty()) {
    actionSite_ = operator_ = mailbox_ = false;
    custom_ = true;
    return;
  }
  actionSite_ = actionSite;
  operator_ = actionSite && !operatorName.IsEmpty();
  custom_ = false;
  mailbox_ = mailbox;
  if (mailbox) {
    actionSite_ = true;
    operator_ = false;
  }
}

void SiteDescriptor::Clear() {
  Reset();
  actionSite_ = true;
}

UText SiteDescriptor::FormatTypeTag() {
  if (!typeText_.IsEmpty()) return typeText_.AsUText();
  if (actionSite_) {
    if (!operator_) {
      typeText_.AssignUText(mailbox_ ? SiteTypeTexts::MailboxSite : SiteTypeTexts::MasterActionSite);
    } else {
      FixedCapacityText<10> number = FormatDecimal32(owner_, 1);
      typeText_ = FormatText(UText("{t}:{num}:{name}"), SiteTypeTexts::OperatorActionSite, number.Text(),
                             operatorName_.AsUText());
    }
  } else if (!custom_) {
    typeText_.AssignUText(SiteTypeTexts::ContentSite);
  } else {
    typeText_ = FormatText(UText("{t}:{tag}"), SiteTypeTexts::CustomSite, customSiteName_.AsUText());
  }
  return typeText_.AsUText();
}

bool SiteDescriptor::Equals(const SiteDescriptor& other) const {
  return actionSite_ == other.actionSite_ && operator_ == other.operator_ && custom_ == other.custom_ &&
         mailbox_ == other.mailbox_ && owner_ == other.owner_ &&
         UTextEquals(operatorName_.AsUText(), other.operatorName_.AsUText()) &&
         UTextEquals(customSiteName_.AsUText(), other.customSiteName_.AsUText());
}
