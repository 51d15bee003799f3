// The agent's place in its deployment: the server it registered with, the relay it uses now
// and the server it downloads from, as objects, and their names, versions and clocks read from
// the client record. The objects themselves need no context; everything read through them
// does. Absent values (a zero time, an empty text) are no value. None of the results is
// cached: the record changes without any dependency telling.
#include <string>

#include "inspectors/os/client_identity_context.h"
#include "relevance/types/int64_value_type.h"
#include "relevance/types/string_value_access.h"
#include "relevance/types/version.h"

namespace {

// The three object types hold one byte that stands for the object.
void DestroyNothing(void*) {}
int Object(void* result, void*, void*, void*, void*) {
  *static_cast<unsigned char*>(result) = 0;
  return 1;
}

template <std::int64_t ActionLockRecord::*Field>
int Time(void* result, void*, void*, void*, void*) {
  const std::int64_t microseconds = CurrentClientRecord().*Field;
  if (microseconds == 0) return 0;
  // The record counts on the time type's own scale, from the zero time.
  return Int64Value::Put(result, microseconds);
}

template <std::string ActionLockRecord::*Field>
int Text(void* result, void*, void*, void*, void*) {
  const std::string text = CurrentClientRecord().*Field;
  if (text.empty()) return 0;
  MakeStringValue(result, UText(text));
  return 1;
}

template <std::string ActionLockRecord::*Field>
int VersionOf(void* result, void*, void*, void*, void*) {
  const std::string text = CurrentClientRecord().*Field;
  if (text.empty()) return 0;
  new (result) Version(Version::FromString(inspector_string(UText(text))));
  return 1;
}

int Authenticating(void* result, void*, void*, void*, void*) {
  *static_cast<unsigned char*>(result) = CurrentClientRecord().currentRelayAuthenticating ? 1 : 0;
  return 1;
}

struct RegistrationServerFile {
  StaticRegistrations<3, 11> r;
  RegistrationServerFile() {
    const char* server = "registration server";
    const char* relay = "current relay";
    const char* download = "download server";
    r.Type(server, 1, nullptr, nullptr, DestroyNothing);
    r.Type(relay, 1, nullptr, nullptr, DestroyNothing);
    r.Type(download, 1, nullptr, nullptr, DestroyNothing);
    using R = ActionLockRecord;
    auto property = [this](const char* singular, const char* plural, const char* of, const char* result,
                           PropertyCallback evaluate) {
      r.Property(singular, plural, "", of, result, evaluate, nullptr, nullptr);
    };
    property("registration server", "registration servers", "", server, Object);
    property("apparent registration server time", "apparent registration server times", "", "time",
             Time<&R::apparentRegistrationServerTime>);
    property("last relay select time", "last relay select times", "", "time", Time<&R::lastRelaySelectTime>);
    property("now", "nows", server, "time", Time<&R::apparentRegistrationServerTime>);
    property("version", "versions", server, "version", VersionOf<&R::registrationServerVersion>);
    property("name", "names", server, "string", Text<&R::registrationServerName>);
    property("current relay", "current relays", "", relay, Object);
    property("version", "versions", relay, "version", VersionOf<&R::currentRelayVersion>);
    property("authenticating", "authenticatings", relay, "boolean", Authenticating);
    property("download server", "download servers", "", download, Object);
    property("name", "names", download, "string", Text<&R::downloadServerName>);
  }
};

const RegistrationServerFile registrationServerFile;

}  // namespace
