/*
 * Probes the machine into a ClientIdentityInfo and, as a separate step, turns that struct into
 * JSON text. A failed serial number ends the probing, while a failed UUID stays all zero, which
 * the text step takes as unknown and leaves out.
 */
#include "inspectors/agent/client_identity.h"

#include "data/json/json_writer.h"
#include "inspectors/general/current_zone_uuid.h"
#include "inspectors/general/logical_domain.h"
#include "relevance/engine/no_such_object.h"
#include "text/strings/ustring_builder.h"

namespace {

bool IsZero(const uuid& value) {
  for (std::uint8_t byte : value.bytes)
    if (byte != 0) return false;
  return true;
}

// Through the text form and back, as the identity is reported; all zero when anything fails.
template <typename Probe>
uuid ProbedUUID(Probe probe) {
  // The probe is passed in uncalled so that its own exceptions are caught here too, along with
  // those of the conversions.
  try {
    return UUID::FromInspectorString(UUID::ToString(probe()).View());
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

ClientIdentityInfo ReadClientIdentity() {
  ClientIdentityInfo info;
  try {
    info.hardwareSerial = ChassisSerialNumber().View().ToStdString();
  } catch (const std::exception&) {
    throw NoSuchObject();
  }
  info.hardwareUuid = ProbedUUID([] { return LogicalDomainUUID(); });
  info.osUuid = ProbedUUID(CurrentZoneUUID);
  return info;
}

std::string ClientIdentityText(const ClientIdentityInfo& info) {
  AutoUString<UTF8> text;
  UStringReceiver<AutoUString<UTF8>> collector(text);
  JSONWriter writer(&collector.AsReceiver());
  writer.Start();
  writer.BeginObject();
  // A serial number that was read but is empty is left out as well; with nothing known the result
  // is an object without members.
  if (!info.hardwareSerial.empty()) {
    writer.Key(UText("hardwareSerial"));
    writer.WriteString(info.hardwareSerial);
  }
  if (!IsZero(info.hardwareUuid)) {
    writer.Key(UText("hardwareUuid"));
    writer.WriteString(UUID::ToString(info.hardwareUuid).View());
  }
  if (!IsZero(info.osUuid)) {
    writer.Key(UText("osUuid"));
    writer.WriteString(UUID::ToString(info.osUuid).View());
  }
  writer.EndObject();
  writer.Finish();
  return text.AsUText().ToStdString();
}
