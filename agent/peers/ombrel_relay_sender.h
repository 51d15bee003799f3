// OmbrelClientHTTPRequestSender: one relay-mode exchange per message: the record written to
// "om_message_request_{seq}" in the download folder, posted over HTTPS to the relay's
// "file-request-tracker" with the client's certificate, the answer read from
// "om_message_response_{seq}" and handed to Ombrel; both files go whatever the outcome.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "agent/peers/ombrel_relay_message.h"
#include "http/client/http_connection_settings.h"
#include "platform/files/file_location.h"
#include "platform/text_range.h"

class OmbrelClientHTTPRequestSender {
 public:
  // The answer and the text that says it was sent.
  using AnswerHandler = std::function<void(const OmbrelRelayMessage& answer, UText sentText)>;
  using LogLine = std::function<void(UText line)>;

  OmbrelClientHTTPRequestSender(AnswerHandler onAnswer, LogLine debugLog)
      : onAnswer_(std::move(onAnswer)), debugLog_(std::move(debugLog)) {}

  // Takes the relay, the proxy settings and the client's authentication material now, and the
  // folder of the message files; numbering starts again at 1.
  void Initialize(UText relayHost, std::uint32_t relayPort, UText path, const FileLocation& messageFolder);
  bool IsInitialized() const;
  // Waits for the exchange and the handling of its answer; failures are logged, not raised,
  // except those before the request file is written.
  void Send(const OmbrelRelayMessage& message);

 private:
  void Log(const std::string& line) const { debugLog_(UText(line)); }

  AnswerHandler onAnswer_;
  LogLine debugLog_;
  mutable std::mutex lock_;
  bool initialized_ = false;
  std::string relayHost_;
  std::uint32_t relayPort_ = 0;
  std::string path_;
  HttpConnectionSettings settings_;
  std::uint64_t sequence_ = 0;
  FileLocation messageFolder_;
};
