#include "agent/peers/ombrel_relay_sender.h"

#include <exception>

#include "agent/core/control_manager.h"
#include "agent/core/proxy_settings.h"
#include "crypto/client/client_authentication.h"
#include "crypto/transfer_status.h"
#include "data/streams/const_data_reader.h"
#include "http/client/client_request_headers.h"
#include "http/client/request_paths.h"
#include "platform/files/file_streams.h"
#include "platform/files/stored_door.h"
#include "platform/net/ip_address.h"
#include "text/format/format_message.h"

namespace {

constexpr std::uint64_t kMostRelayAnswerBytes = 4 * 1024 * 1024;

// The message files lie in the download area, under names of their own rows.
std::string ReadWhole(const FileLocation& file) {
  UnixPlatform::FileReadingPath input;
  StoredDoor::OpenExisting(StoredRow::PeerRelayAnswer, file, input);
  FileReader reader(input, 0);
  std::string bytes;
  char buffer[4096];
  for (;;) {
    MutableUText room(buffer, sizeof buffer);
    reader.ReadSome(room);
    const auto got = static_cast<std::size_t>(room.begin - buffer);
    if (got == 0) break;
    bytes.append(buffer, got);
  }
  return bytes;
}

void RemoveQuietly(StoredRow row, const FileLocation& file) {
  try {
    StoredDoor::Delete(row, file);
  } catch (const std::exception&) {
    // Told once by the door; nothing else can be done about a message file that stays.
  }
}

std::string UrlHost(const std::string& host) {
  return IPAddress::IsAddressText(UText(host)) && host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

}  // namespace

void OmbrelClientHTTPRequestSender::Initialize(UText relayHost, std::uint32_t relayPort, UText path,
                                               const FileLocation& messageFolder) {
  std::lock_guard<std::mutex> hold(lock_);
  initialized_ = true;
  relayHost_ = relayHost.ToStdString();
  relayPort_ = relayPort;
  path_ = path.ToStdString();
  const std::string& manual = ProxySettings::GetServer();
  const bool useManual = !manual.empty();
  settings_ = HttpConnectionSettings(
      UText(ProxySettings::GetUser()), UText(ProxySettings::GetPassword()), UText(ProxySettings::GetExtraCredential()),
      UText(), UText(), UText(useManual ? manual : AutoProxy::GetServer()),
      useManual ? ProxySettings::GetPort() : AutoProxy::GetPort(), static_cast<std::uint8_t>(ProxySettings::GetAuthMode()),
      0, ProxySettings::GetIPCommunicationsMode());
  settings_.certificates = GetClientAuthenticationMaterial();
  sequence_ = 0;
  messageFolder_ = messageFolder;
}

bool OmbrelClientHTTPRequestSender::IsInitialized() const {
  std::lock_guard<std::mutex> hold(lock_);
  return initialized_;
}

void OmbrelClientHTTPRequestSender::Send(const OmbrelRelayMessage& message) {
  std::uint64_t number = 0;
  std::string host, path;
  std::uint32_t port = 0;
  FileLocation folder;
  HttpConnectionSettings settings;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!initialized_) {
      Log("Error: OmbrelClientHTTPRequestSender not initialized.");
      return;
    }
    number = sequence_ + 1;
    if (number == ~0ull) number = 1;
    sequence_ = number;
    host = relayHost_;
    port = relayPort_;
    path = path_;
    folder = messageFolder_;
    settings = settings_;  // the copy duplicates the key, the certificates and the store
  }
  const std::string sequence = std::to_string(number);
  const FileLocation request(folder, FormatText(UText("om_message_request_{seq}"), UText(sequence)).AsUText());
  const FileLocation response(folder, FormatText(UText("om_message_response_{seq}"), UText(sequence)).AsUText());
  const std::string code = OmbrelMessageCode(message.kind);
  UnixPlatform::FileWritingPath requestFile;
  StoredDoor::OpenWriting(StoredRow::PeerRelayRequest, request, requestFile, StoredOpen::Truncate);
  const std::string url = "https://" + UrlHost(host) + ":" + std::to_string(port) + "/" + path;
  PostHeaderHandler headers(UText("Vantor TVKClient"), UText("x-vantor-zozureva-status:"),
                            UText("application/octet-stream"));
  // Past any genuine answer (peers and hashes of one exchange): a longer one fails the transfer.
  headers.bodyLimit = kMostRelayAnswerBytes;
  try {
    {
      FileWriter writer(requestFile);
      WriteRelayMessage(writer, message);
    }
    requestFile.Close();
    std::uint32_t status = 0;
    const std::int32_t result = HttpPostFile(UText(url), settings, request, response, headers, status, nullptr,
                                             [](int) -> std::uint8_t { return PeerSharingStopTest() ? 1 : 0; });
    const std::string reason = TransferStatus(result, UText()).FormatError().AsUText().ToStdString();
    if (status != 0 && status != 200) {
      Log("Error: NOT OK HTTP response to " + code + " message sent to the relay " + host + ". Status: <" +
          std::to_string(status) + "> - Reason: <" + reason + ">");
    } else if (result != 0) {
      Log("Error: Transport error sending " + code + " message to the relay " + host + ". Status: <" +
          std::to_string(result) + "> - Reason: <" + reason + ">");
    } else {
      const std::string bytes = ReadWhole(response);
      ConstDataReader reader{UText(bytes)};
      OmbrelRelayMessage answer;
      ReadRelayMessage(reader, bytes.size(), answer);
      const std::string sent = "Successfully sent " + code + " message to the relay " + host + ". ";
      onAnswer_(answer, UText(sent));
    }
  } catch (const DebuggableException& failure) {
    Log("Error: Exception caught sending " + code + " message to the relay " + host + ". Exception content: <" +
        failure.GetMessage().ToStdString() + ">");
  } catch (const std::exception& failure) {
    Log("Error: Exception caught sending " + code + " message to the relay " + host + ". Exception content: <" +
        std::string(failure.what()) + ">");
  } catch (...) {
    Log("Error: Unknown exception caught sending " + code + " message to the relay " + host + ".");
  }
  RemoveQuietly(StoredRow::PeerRelayRequest, request);
  RemoveQuietly(StoredRow::PeerRelayAnswer, response);
}
