// Deciding whether an executable's name is tracked.
#include "inspectors/misc/app_usage_tracking_list.h"

#include <string>
#include <string_view>

namespace AppUsageTrackingList {

bool Includes(UText list, UText name) {
  if (list.IsEmpty()) return false;
  const char mode = *list.begin;
  if (mode != '+' && mode != '-') return false;
  std::string_view cut = name.View();
  if (std::size_t dot = cut.rfind('.'); dot != std::string_view::npos) cut = cut.substr(0, dot);
  std::string wanted;
  wanted.reserve(cut.size() + 2);
  wanted.append(1, ':').append(cut).append(1, ':');
  const bool listed = list.View().find(wanted, 1) != std::string_view::npos;
  return listed == (mode == '+');
}

}  // namespace AppUsageTrackingList
