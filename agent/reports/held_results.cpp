#include "agent/reports/held_results.h"

#include <map>

#include "platform/files/stored_door.h"

namespace {

std::map<std::string, std::string>& TheHeld() {
  static std::map<std::string, std::string> held;
  return held;
}

}  // namespace

namespace HeldResults {

void Hold(const FileLocation& acknowledged, std::string bytes) { TheHeld()[acknowledged.Text()] = std::move(bytes); }

std::optional<std::string> Held(const FileLocation& acknowledged) {
  const auto found = TheHeld().find(acknowledged.Text());
  if (found == TheHeld().end()) return std::nullopt;
  return found->second;
}

void Forget(const FileLocation& acknowledged) { TheHeld().erase(acknowledged.Text()); }

void WriteHeld() {
  for (auto it = TheHeld().begin(); it != TheHeld().end();) {
    // Told once by the door while the place takes no write.
    if (StoredDoor::Write(StoredRow::ActionResultAcknowledged, FileLocation(it->first), UText(it->second)))
      it = TheHeld().erase(it);
    else
      ++it;
  }
}

bool DropWhenSent(const FileLocation& answers, const FileLocation& acknowledged) {
  const std::optional<std::string> held = Held(acknowledged);
  if (!held) return false;
  const std::optional<std::string> now = StoredDoor::ReadWhole(StoredRow::ActionResultFile, answers, held->size() + 1);
  if (!now || *now != *held) return false;
  StoredDoor::Remove(StoredRow::ActionResultFile, answers);
  return true;
}

}  // namespace HeldResults
