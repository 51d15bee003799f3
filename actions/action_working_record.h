// ActionWorkingRecord: what the action manager reads of one action while it evaluates, shows
// or fetches it: its script and type, its site, its ids and the download fields of the
// download step. Filled from the action's headers; owned by the caller of each step.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "actions/script/action_parameter_table.h"
#include "xml/mime/action_field_receiver.h"

class Site;

// The content-type code of the agent's own action-script language.
inline constexpr std::int32_t kActionScriptType = 0x4021;

struct ActionWorkingRecord {
  std::int32_t scriptType = 0;
  // The status code in the high byte, 1 in the low byte.
  std::uint16_t statusWord = 0;
  std::string siteName;
  Site* site = nullptr;
  std::string actionIdText;
  std::uint64_t actionId = 0;
  std::string script;
  // The action's signed form (an S/MIME multipart/signed message); empty when the script is it.
  std::string signedText;
  // Who signed it, once the signature verified.
  std::string signerName;
  // The site's component of download paths.
  std::string downloadFolderName;
  // The total size of the action's downloads, last computed.
  std::uint64_t totalDownloadSize = 0;
  // The download cache index: the entries registered with the download manager for the action,
  // and those of them still to be fetched.
  struct CacheIndex {
    std::uint32_t entries = 0;
    std::uint32_t pending = 0;
  } cacheIndex;
  bool directDownload = false;
  // The fields of the action's own headers, once read (ReadActionHeaders).
  std::shared_ptr<ActionHeaderFields> headers;
  // The action's parameters, when its evaluation made the table.
  std::shared_ptr<ActionParameterTable> parameters;

  void SetStatus(std::uint8_t code) { statusWord = static_cast<std::uint16_t>(code << 8 | 1); }
  std::uint8_t Status() const { return static_cast<std::uint8_t>(statusWord >> 8); }
};
