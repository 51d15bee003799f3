// Override tables parsed from text, and the list of scopes that makes them current.
#include "text/format/format_overrides.h"

#include <algorithm>

FormatOverrideTable::FormatOverrideTable(UText text, UText label) : label_(label.View()) {
  if (!text.IsEmpty()) {
    const char* lineStart = text.begin;
    const char* firstTab = nullptr;
    const char* valueStart = nullptr;
    auto addLine = [&](const char* lineEnd) {
      if (firstTab && firstTab != lineStart) entries_.push_back({UText(lineStart, firstTab), UText(valueStart, lineEnd)});
    };
    for (const char* p = text.begin; p < text.end; ++p) {
      if (*p == '\t') {
        if (!firstTab) firstTab = p;
        valueStart = p + 1;
      } else if (*p == '\r' || *p == '\n') {
        addLine(p);
        lineStart = p + 1;
        firstTab = nullptr;
      }
    }
    addLine(text.end);
  }
  std::sort(entries_.begin(), entries_.end(), FormatBindingLess);
}

const FormatBinding* FormatOverrideTable::Find(UText key) const {
  auto found = std::lower_bound(entries_.begin(), entries_.end(), FormatBinding{key, UText()}, FormatBindingLess);
  if (found == entries_.end() || !UTextEquals(found->name, key)) return nullptr;
  return &*found;
}

bool FormatOverrideTable::Contains(UText key) const { return Find(key) != nullptr; }

UText FormatOverrideTable::Lookup(UText key) const {
  const FormatBinding* found = Find(key);
  if (!found) throw FormatOverrideNotFound();
  return found->value;
}

FormatOverrideScope::FormatOverrideScope(const FormatOverrideTable& table, FormatOverrideContext& context)
    : table_(&table), context_(&context) {
  context.AttachReference(*this);
}

FormatOverrideScope::~FormatOverrideScope() {
  context_->DetachReference(*this);
}

const FormatOverrideTable* FormatOverrideContext::TableHolding(UText key) const {
  for (const ReferenceListLink* link = scopes_.Front(); link; link = link->Next()) {
    const FormatOverrideTable* table = static_cast<const FormatOverrideScope*>(link)->table_;
    if (table->Contains(key)) return table;
  }
  return nullptr;
}

bool FormatOverrideContext::HasOverride(UText key) const { return TableHolding(key) != nullptr; }

UText FormatOverrideContext::LookupOverride(UText key, UText fallback) const {
  const FormatOverrideTable* table = TableHolding(key);
  return table ? table->Lookup(key) : fallback;
}

void FormatOverrideContext::AttachReference(FormatOverrideScope& scope) { scopes_.PushFront(&scope); }

void FormatOverrideContext::DetachReference(FormatOverrideScope& scope) {
  if (scope.Owner() == &scopes_) scopes_.Detach(&scope);
}

std::unique_ptr<FormatOverrideContext> FormatOverrideContext::CreateEmpty() {
  return std::make_unique<FormatOverrideContext>();
}

namespace {

std::unique_ptr<FormatOverrideContext>& InstalledContext() {
  static std::unique_ptr<FormatOverrideContext> installed;
  return installed;
}

}  // namespace

FormatOverrideContext& FormatOverrideContext::Instance() {
  if (FormatOverrideContext* installed = InstalledContext().get()) return *installed;
  static FormatOverrideContext defaultContext;
  return defaultContext;
}

void FormatOverrideContext::Install(std::unique_ptr<FormatOverrideContext> context) {
  InstalledContext() = std::move(context);
}

FormatOverrideContext* FormatOverrideContext::Installed() { return InstalledContext().get(); }

FormatKeyAndEffective FormatWithOverrides(UText key, UText fallback, const FormatOverrideContext& context) {
  return {key, context.LookupOverride(key, fallback)};
}

FormatKeyAndEffective FormatWithCurrentOverrides(UText key, UText fallback) {
  return FormatWithOverrides(key, fallback, FormatOverrideContext::Instance());
}
