// OmbrelRelayMessage: the one record Ombrel exchanges with its relay in relay mode (and in which
// parsed peer datagrams are held), with its binary form: little-endian integers, texts and
// lists behind 4-byte lengths, no header. The kinds and the code texts every log line shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/exceptions/debuggable_exception.h"
#include "platform/streams/data_reader.h"
#include "platform/streams/data_writer.h"

// A length or count in a message asks for more bytes than the message has left.
struct OmbrelRelayMessageTruncated : DebuggableException {};

struct OmbrelRelayPeer {
  std::uint64_t clientId = 0;
  std::string address;  // empty when the agent describes itself
  std::uint32_t priority = 0;
};

struct OmbrelRelayMessage {
  enum Kind : std::uint32_t {
    AskForFile = 1,
    DownloadFromRelay = 2,
    PeerDownloading = 3,
    FileAvailable = 4,
    FileNotAvailable = 5,
    Response = 6,
  };

  bool valid = false;
  std::uint32_t kind = 0;
  std::uint64_t clientId = 0;
  std::uint32_t reserved = 0;
  std::string hash;
  std::uint32_t priority = 0;
  std::vector<OmbrelRelayPeer> peers;
  std::vector<std::string> hashes;
};

// "U-ASK-1" .. "U-RES-6"; "U-UNK-0" for any other kind.
const char* OmbrelMessageCode(std::uint32_t kind);

void WriteRelayMessage(DataWriter& writer, const OmbrelRelayMessage& message);
// Reads one record of at most `available` bytes; `valid` is set after its last field. A count
// or length beyond the bytes left raises OmbrelRelayMessageTruncated before anything is sized
// for it; running out of bytes raises the reader's failure. Bytes after the record stay unread.
void ReadRelayMessage(DataReader& reader, std::uint64_t available, OmbrelRelayMessage& message);
