#include "platform/version_resource.h"

#include <map>
#include <string>

#include "platform/exceptions/debuggable_exception.h"

namespace {

// std::string orders bytewise as unsigned values with the shorter text first on an equal
// prefix, which is the table's order.
std::map<std::string, std::string, std::less<>>& Table() {
  static std::map<std::string, std::string, std::less<>> table;
  return table;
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
  const std::string description = "Vantor" + std::string(info.descriptionSuffix);
  VersionResourceRegistration{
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
}
