#include "platform/version_resource.h"

#include <map>
#include <string>

#include "platform/exceptions/debuggable_exception.h"

namespace {

// std::string orders bytewise as unsigned values with the shorter text first on an equal
// prefix, which is the table's order.
using VersionTable = std::map<std::string, std::string, std::less<>>;

void AddProductEntries(VersionTable& table, const ProductVersionInfo& info);

// The product's entries wait for the table's first use, so that a run that never looks one
// up never builds them; registered later, they go straight in.
struct PendingProduct {
  ProductVersionInfo info;
  bool waiting = false;
};
constinit PendingProduct pendingProduct;
constinit bool tableBuilt = false;

VersionTable& Table() {
  static VersionTable table = [] {
    VersionTable made;
    if (pendingProduct.waiting) AddProductEntries(made, pendingProduct.info);
    pendingProduct.waiting = false;
    tableBuilt = true;
    return made;
  }();
  return table;
}

void AddProductEntries(VersionTable& table, const ProductVersionInfo& info) {
  const std::string description = "Vantor" + std::string(info.descriptionSuffix);
  const std::pair<std::string_view, std::string_view> entries[] = {
      {"Version", kProductVersion},
      {"Comments", ""},
      {"CompanyName", "Vantor"},
      {"FileDescription", description},
      {"FileVersion", kProductVersion},
      {"InternalName", info.productName},
      {"LegalCopyright", "Copyright Vantor. All rights reserved."},
      {"LegalTrademarks", ""},
      {"OriginalFilename", info.productName},
      {"PrivateBuild", ""},
      {"ProductName", info.productName},
      {"ProductVersion", kProductVersion},
      {"SpecialBuild", ""},
      {"BuildTarget", ""},
      {"ModuleName", "HostApplication"},
  };
  for (const auto& [name, value] : entries) table.insert_or_assign(std::string(name), std::string(value));
}

}  // namespace

UText GetVersionResource(UText name) {
  const auto& table = Table();
  auto it = table.find(name.View());
  if (it == table.end()) throw ResourceError();
  return UText(it->second);
}

VersionResourceRegistration::VersionResourceRegistration(
    std::initializer_list<std::pair<std::string_view, std::string_view>> entries) {
  auto& table = Table();
  for (const auto& [name, value] : entries) table.insert_or_assign(std::string(name), std::string(value));
}

void RegisterProductVersionResources(const ProductVersionInfo& info) {
  if (tableBuilt) {
    AddProductEntries(Table(), info);
    return;
  }
  pendingProduct = {info, true};
}
