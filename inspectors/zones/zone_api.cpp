/*
 * Binds the C library's zone functions and turns their errno results into exceptions. Instance
 * loads the binding, and the methods then fetch each function by its position in the list made by
 * AddSymbols. Attribute reads share one error rule: EINVAL means that there is no such object,
 * anything else is ZoneGetattrError. ZoneStatus also depends on a process-wide numbering, worked
 * out from the global zone on first use.
 */
#include "inspectors/zones/zone_api.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "relevance/engine/no_such_object.h"
#include "text/strings/text_range_utilities.h"

namespace {

// The numbering of the kernel's raw status values, chosen once per process from the status
// of the global zone, which is always running: older kernels lack the "initialized" state.
enum class StatusNumbering : int { Unknown, TenStates, NineStates };
// Relaxed access is enough, as no other data depends on this value; threads that meet it unset
// each work it out from the global zone.
std::atomic<StatusNumbering> statusNumbering{StatusNumbering::Unknown};

constexpr std::int32_t kGlobalZone = 0;
constexpr std::int32_t kRunningOfTenStates = 4;
constexpr std::int32_t kRunningOfNineStates = 3;
constexpr std::size_t kFirstTextBuffer = 4096;
constexpr std::size_t kZoneNameBuffer = 64;
constexpr std::size_t kFirstZoneList = 1024;

[[noreturn]] void RaiseAttributeFailure(int error) {
  if (error == EINVAL) throw NoSuchObject();
  throw ZoneGetattrError();
}

ZoneState Normalised(StatusNumbering numbering, std::int32_t raw) {
  static constexpr ZoneState kNineStates[] = {
      ZoneState::Uninitialized, ZoneState::Ready, ZoneState::Booting,
      ZoneState::Running,       ZoneState::ShuttingDown, ZoneState::Empty,
      ZoneState::Down,          ZoneState::Dying,        ZoneState::Dead};
  // As unsigned, -1 becomes 4294967295, so one upper bound also rejects negative values.
  const auto value = static_cast<std::uint32_t>(raw);
  if (numbering == StatusNumbering::TenStates) {
    if (value > static_cast<std::uint32_t>(ZoneState::Dead)) throw CanNotInterpretZoneStatus();
    return static_cast<ZoneState>(value);
  }
  if (value >= std::size(kNineStates)) throw CanNotInterpretZoneStatus();
  // Puts back the gap left by the absent state: raw 1 becomes Ready and raw 3 becomes Running, the
  // state that ten-state kernels report as 4.
  return kNineStates[value];
}

// The buffer's text up to its first zero byte.
std::string TextOf(const std::vector<char>& buffer) {
  // The length limit stops the scan at the buffer's end when the text has no zero byte.
  return std::string(buffer.data(), ::strnlen(buffer.data(), buffer.size()));
}

}  // namespace

ZoneAPI& ZoneAPI::Instance() { return LoadedInstance<ZoneAPI, ZoneAPIOpenError, ZoneAPISymError>(); }

void ZoneAPI::GetAttribute(ZoneId id, ZoneAttribute attribute, void* buffer, std::size_t size) const {
  // Cleared so that an EINVAL left by an earlier call cannot pass for this call's reason.
  errno = 0;
  if (SymbolAs<ZoneGetattrFunction>(kZoneGetattr)(id, static_cast<int>(attribute), buffer, size) < 0) {
    RaiseAttributeFailure(errno);
  }
}

std::string ZoneAPI::StringAttribute(ZoneId id, ZoneAttribute attribute) const {
  const auto getattr = SymbolAs<ZoneGetattrFunction>(kZoneGetattr);
  std::vector<char> buffer(kFirstTextBuffer, '\0');
  for (;;) {
    errno = 0;
    if (getattr(id, static_cast<int>(attribute), buffer.data(), buffer.size()) >= 0) return TextOf(buffer);
    const int error = errno;
    // Only a too small buffer is worth another try: it doubles from 4096 to 8192, 16384 and so on
    // until the text fits.
    if (error != ENAMETOOLONG) RaiseAttributeFailure(error);
    buffer.resize(buffer.size() * 2, '\0');
  }
}

std::vector<std::string> ZoneAPI::BootArguments(ZoneId id) const {
  const std::string text = StringAttribute(id, ZoneAttribute::BootArguments);
  std::vector<std::string> words;
  for (UText word : SplitTokens(text, IsSpaceByte)) words.push_back(word.ToStdString());
  return words;
}

std::string ZoneAPI::ZoneName(ZoneId id) const {
  std::vector<char> buffer(kZoneNameBuffer, '\0');
  errno = 0;
  if (SymbolAs<GetZoneNameByIdFunction>(kGetZoneNameById)(id, buffer.data(), buffer.size()) < 0) {
    RaiseAttributeFailure(errno);
  }
  return TextOf(buffer);
}

ZoneId ZoneAPI::ZoneIdByName(const char* name) const {
  // The function's result is passed on unchecked, so its -1 for an unknown name is the caller's to
  // test.
  return SymbolAs<GetZoneIdByNameFunction>(kGetZoneIdByName)(name);
}

std::int32_t ZoneAPI::RawStatus(ZoneId id) const {
  std::int32_t raw = 0;
  GetAttribute(id, ZoneAttribute::Status, &raw, sizeof raw);
  return raw;
}

ZoneState ZoneAPI::ZoneStatus(ZoneId id) const {
  StatusNumbering numbering = statusNumbering.load(std::memory_order_relaxed);
  if (numbering == StatusNumbering::Unknown) {
    const std::int32_t global = RawStatus(kGlobalZone);
    if (global == kRunningOfTenStates) {
      numbering = StatusNumbering::TenStates;
    } else if (global == kRunningOfNineStates) {
      numbering = StatusNumbering::NineStates;
    } else {
      // Nothing is stored on this path, so the next call asks the global zone again.
      throw CanNotInterpretZoneStatus();
    }
    statusNumbering.store(numbering, std::memory_order_relaxed);
  }
  return Normalised(numbering, RawStatus(id));
}

bool ZoneAPI::ZoneExists(ZoneId id) const {
  std::int32_t raw = 0;
  errno = 0;
  if (SymbolAs<ZoneGetattrFunction>(kZoneGetattr)(id, static_cast<int>(ZoneAttribute::Status), &raw, sizeof raw) >= 0) {
    return true;
  }
  // Only EINVAL proves absence; other errors are raised rather than reported as false.
  if (errno == EINVAL) return false;
  throw ZoneGetattrError();
}

void ZoneAPI::ListZoneIds(std::vector<ZoneId>& ids) const {
  const auto list = SymbolAs<ZoneListFunction>(kZoneList);
  ids.resize(kFirstZoneList);
  for (;;) {
    // Goes in as the room available and comes back as the number of zones. From a room of 1024,
    // 1500 zones lead to 2048 entries and 3000 zones to 3000.
    auto count = static_cast<unsigned>(ids.size());
    if (list(ids.data(), &count) != 0) throw ZoneListGetFailure();
    if (count <= ids.size()) {
      ids.resize(count);
      return;
    }
    // More zones than room: a zone may come or go between calls, so ask again.
    ids.resize(std::max<std::size_t>(ids.size() * 2, count));
  }
}

std::vector<ZoneId> ZoneAPI::ZoneIds() const {
  std::vector<ZoneId> ids;
  ListZoneIds(ids);
  return ids;
}

std::uint32_t ZoneAPI::ZoneCount() const {
  unsigned count = 0;
  // With no buffer and a count of zero, the call only reports how many zones there are.
  if (SymbolAs<ZoneListFunction>(kZoneList)(nullptr, &count) != 0) throw ZoneListGetFailure();
  return count;
}

void ZoneAPI::ResetStatusNumberingForTesting() { statusNumbering.store(StatusNumbering::Unknown); }

int ZoneAPI::OpenFlags() const { return RTLD_LAZY; }

// None: the zone functions live in the C library the program was started with.
void ZoneAPI::AddLibraryPaths(std::vector<std::string>&) const {}

// The order must match the index constants used with SymbolAs, or an address would be called with
// the wrong signature. None is optional, so one missing function makes Instance throw
// ZoneAPISymError.
void ZoneAPI::AddSymbols() {
  AddSymbol("getzoneid")
      .AddSymbol("getzoneidbyname")
      .AddSymbol("getzonenamebyid")
      .AddSymbol("zone_list")
      .AddSymbol("zone_getattr");
}
