#include "agent/registration/registration_request.h"

#include "data/url/url_character_sets.h"
#include "data/url/url_encoding.h"

namespace {

std::string Encoded(UText value) { return UrlEncodeToString(value, URLCharacterClasses()); }

void AddField(std::string& query, const char* name, const std::string& value) {
  query += '&';
  query += name;
  query += '=';
  query += value;
}

}  // namespace

const char* RegistrationRequestTypeText(RegistrationRequestType type) {
  switch (type) {
    case RegistrationRequestType::RegisterMe:
      return "RegisterMe";
    case RegistrationRequestType::RegisterMe60:
      return "RegisterMe60";
    case RegistrationRequestType::InvalidateAndReRegisterMe:
      return "InvalidateAndReRegisterMe";
  }
  return "RegisterMe";
}

RequestTypeChoice ChooseRequestType(bool invalidatePending, std::uint64_t computerId, bool useRegisterMe60,
                                    std::uint64_t regCount) {
  if (invalidatePending && computerId != 0) return {RegistrationRequestType::InvalidateAndReRegisterMe, 1, true};
  return {useRegisterMe60 ? RegistrationRequestType::RegisterMe60 : RegistrationRequestType::RegisterMe, regCount,
          false};
}

std::string BuildRegistrationQuery(const RegistrationQuery& query) {
  std::string text = query.registrationUrl;
  text += "?RequestType=";
  text += RegistrationRequestTypeText(query.requestType);
  AddField(text, "ClientVersion", Encoded(UText("11.0.5.203")));
  AddField(text, "Body", std::to_string(query.computerId));
  AddField(text, "SequenceNumber", std::to_string(query.sequenceNumber));
  AddField(text, "MinRelayVersion", Encoded(UText(query.encryptedReports ? "7.1.1.0" : "6.0.0.0")));
  AddField(text, "CanHandleMVPings", "1");
  if (query.minHops >= 1 && query.minHops <= 254) AddField(text, "MinHops", std::to_string(query.minHops));
  if (query.maxHops >= 1 && query.maxHops <= 254) AddField(text, "MaxHops", std::to_string(query.maxHops));
  if (!query.root.empty()) AddField(text, "Root", Encoded(UText(query.root)));
  for (const auto& entry : query.adapterInfo) AddField(text, "AdapterInfo", Encoded(UText(entry)));
  for (const auto& entry : query.adapterIpv6) AddField(text, "AdapterIpv6", Encoded(UText(entry)));
  return text;
}

void AppendRequestHeader(std::string& text, UText name, UText value) {
  text.append(name.begin, name.Length());
  text += ": ";
  text += Encoded(value);
  text += "\r\n";
}

std::vector<std::string> AdapterEntries(UText evaluated, bool overrideSet) {
  std::vector<std::string> pieces;
  const std::string text(evaluated.begin, evaluated.Length());
  std::size_t start = 0;
  for (;;) {
    const auto comma = text.find(',', start);
    std::string piece = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const auto first = piece.find_first_not_of(' ');
    const auto last = piece.find_last_not_of(' ');
    pieces.push_back(first == std::string::npos ? std::string() : piece.substr(first, last - first + 1));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  pieces.resize(std::min<std::size_t>(pieces.size(), overrideSet ? 1 : 6));
  pieces.pop_back();
  return pieces;
}
