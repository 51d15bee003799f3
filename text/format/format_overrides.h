// Format overrides: tables that replace whole format texts (keyed by the replaced text), the
// scopes that attach them to the process-wide override context, and the lookup through which
// callers get the effective text of a key. The agent attaches none; the UI client reads its
// tables from files and keeps them attached until it exits.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/exceptions/debuggable_exception.h"
#include "platform/memory/reference_list.h"
#include "platform/text_range.h"
#include "text/format/format_parser.h"

// A table lookup for a key it does not hold.
struct FormatOverrideNotFound : DebuggableException {};

// Pairs {key format text, replacement} sorted by key then value. They point into the text the
// table was built from, which its creator keeps alive as long as the table.
class FormatOverrideTable {
 public:
  // One pair per line: the key up to the line's first tab, the value after its last tab.
  // CR and LF each end a line; lines without a tab or with an empty key are skipped.
  FormatOverrideTable(UText text, UText label);

  bool Contains(UText key) const;
  // Raises FormatOverrideNotFound when the key has no entry.
  UText Lookup(UText key) const;
  UText Label() const { return UText(label_); }

 private:
  const FormatBinding* Find(UText key) const;

  std::vector<FormatBinding> entries_;
  std::string label_;
};

class FormatOverrideContext;

// Attaches one table to one context for its lifetime; outlives neither.
class FormatOverrideScope : private ReferenceListLink {
 public:
  FormatOverrideScope(const FormatOverrideTable& table, FormatOverrideContext& context);
  virtual ~FormatOverrideScope();
  FormatOverrideScope(const FormatOverrideScope&) = delete;
  FormatOverrideScope& operator=(const FormatOverrideScope&) = delete;

  const FormatOverrideTable& Table() const { return *table_; }

 private:
  friend class FormatOverrideContext;
  const FormatOverrideTable* table_;
  FormatOverrideContext* context_;
};

// The attached scopes, newest first. Not locked: scopes are attached and detached only while
// no other thread formats through the context.
class FormatOverrideContext {
 public:
  FormatOverrideContext() = default;
  // Does not detach scopes: a context outlives them.
  virtual ~FormatOverrideContext() = default;
  FormatOverrideContext(const FormatOverrideContext&) = delete;
  FormatOverrideContext& operator=(const FormatOverrideContext&) = delete;

  virtual bool HasOverride(UText key) const;
  // The value of the newest table that holds the key, else `fallback`.
  virtual UText LookupOverride(UText key, UText fallback) const;
  virtual UText LookupOverride(UText key) const { return LookupOverride(key, key); }
  // Puts the scope first in the list; detaching unlinks it from anywhere in the list.
  virtual void AttachReference(FormatOverrideScope& scope);
  virtual void DetachReference(FormatOverrideScope& scope);

  static std::unique_ptr<FormatOverrideContext> CreateEmpty();

  // The installed context, else the process-wide default one.
  static FormatOverrideContext& Instance();
  // Takes `context` over and makes it current; a previously installed one is deleted.
  static void Install(std::unique_ptr<FormatOverrideContext> context);
  static FormatOverrideContext* Installed();

 private:
  const FormatOverrideTable* TableHolding(UText key) const;

  // Newest first.
  ReferenceList scopes_;
};

// The key and the text to expand for it: the first two fields of a FormatTemplate.
struct FormatKeyAndEffective {
  UText key;
  UText effective;
};

FormatKeyAndEffective FormatWithOverrides(UText key, UText fallback, const FormatOverrideContext& context);
FormatKeyAndEffective FormatWithCurrentOverrides(UText key, UText fallback);
inline FormatKeyAndEffective FormatWithCurrentOverrides(UText key) { return FormatWithCurrentOverrides(key, key); }
