// Each site's set of content-file names that need not be fetched or kept here, because the
// background evaluation found that none of their items can target this computer. Stored in
// the site folder's "__OmittedFileList" under a 64-bit stamp: a list saved under another stamp
// loads empty, so a name stays omitted only while the stamp stays.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/files/file_location.h"
#include "platform/text_range.h"
#include "sites/site_content.h"

class OmittedFileList {
 public:
  explicit OmittedFileList(const FileLocation& siteFolder);

  void Insert(UText name);
  // Byte-wise, case-sensitive.
  bool Contains(UText name) const;
  std::size_t Count() const { return names_.size(); }
  bool IsChanged() const { return changed_; }
  const FileLocation& Location() const { return location_; }

  // Never raise: a missing, damaged or foreign file gives an empty (or partial) set.
  void Load(std::uint64_t expectedStamp);
  // Only when changed; the file is replaced whole (written beside it, then renamed).
  void Save(std::uint64_t stamp);

 private:
  std::set<std::string> names_;
  bool changed_ = false;
  FileLocation location_;
};

// The content services that keep the omitted-file lists of the loaded sites, by site name. The
// site loader's text is the stamp in decimal; a save uses the stamp of the last load.
class OmittedFileServices : public SiteContentServices {
 public:
  void LoadOmittedFiles(Site& site, UText stampText) override;
  void SaveOmittedFiles(Site& site) override;

  // The site's list, made (empty, under stamp 0) when the site has none yet.
  OmittedFileList& ListOf(Site& site);
  void Forget(const Site& site);

 private:
  struct Entry {
    std::unique_ptr<OmittedFileList> list;
    std::uint64_t stamp = 0;
  };
  std::map<std::string, Entry> lists_;
};
