#include "agent/peers/ombrel_relay_message.h"

#include "data/binary/binary_primitives.h"

namespace {

// The reader with the count of bytes still promised by the message.
class BoundedRead {
 public:
  BoundedRead(DataReader& reader, std::uint64_t available) : reader_(reader), left_(available) {}

  std::uint32_t UInt32() {
    Take(4);
    std::uint32_t value = 0;
    BinaryReader::ReadUInt32(reader_, value);
    return value;
  }
  std::uint64_t UInt64() {
    Take(8);
    std::uint64_t value = 0;
    ReadUInt64LittleEndian(reader_, value);
    return value;
  }
  std::string Text() {
    const std::uint32_t length = UInt32();
    Take(length);
    std::string bytes(length, '\0');
    if (length) reader_.ReadExactly(MutableUText(bytes.data(), bytes.size()));
    return bytes;
  }
  // A count of elements of at least `smallest` bytes each; refused when they cannot fit.
  std::uint32_t Count(std::uint64_t smallest) {
    const std::uint32_t count = UInt32();
    if (count * smallest > left_) throw OmbrelRelayMessageTruncated();
    return count;
  }

 private:
  void Take(std::uint64_t bytes) {
    if (bytes > left_) throw OmbrelRelayMessageTruncated();
    left_ -= bytes;
  }

  DataReader& reader_;
  std::uint64_t left_;
};

}  // namespace

const char* OmbrelMessageCode(std::uint32_t kind) {
  switch (kind) {
    case OmbrelRelayMessage::AskForFile: return "U-ASK-1";
    case OmbrelRelayMessage::DownloadFromRelay: return "U-DFR-2";
    case OmbrelRelayMessage::PeerDownloading: return "U-DIP-3";
    case OmbrelRelayMessage::FileAvailable: return "U-FAV-4";
    case OmbrelRelayMessage::FileNotAvailable: return "U-FNA-5";
    case OmbrelRelayMessage::Response: return "U-RES-6";
    default: return "U-UNK-0";
  }
}

void WriteRelayMessage(DataWriter& writer, const OmbrelRelayMessage& message) {
  BinaryWriter::WriteUInt32(writer, message.kind);
  WriteUInt64LittleEndian(writer, &message.clientId);
  BinaryWriter::WriteUInt32(writer, message.reserved);
  WriteLengthPrefixedText(writer, message.hash);
  BinaryWriter::WriteUInt32(writer, message.priority);
  BinaryWriter::WriteUInt32(writer, static_cast<std::uint32_t>(message.peers.size()));
  for (const OmbrelRelayPeer& peer : message.peers) {
    WriteUInt64LittleEndian(writer, &peer.clientId);
    WriteLengthPrefixedText(writer, peer.address);
    BinaryWriter::WriteUInt32(writer, peer.priority);
  }
  BinaryWriter::WriteUInt32(writer, static_cast<std::uint32_t>(message.hashes.size()));
  for (const std::string& hash : message.hashes) WriteLengthPrefixedText(writer, hash);
}

void ReadRelayMessage(DataReader& reader, std::uint64_t available, OmbrelRelayMessage& message) {
  BoundedRead in(reader, available);
  message.valid = false;
  message.kind = in.UInt32();
  message.clientId = in.UInt64();
  message.reserved = in.UInt32();
  message.hash = in.Text();
  message.priority = in.UInt32();
  // A peer takes at least 16 bytes (id, empty address, priority), a hash text 4.
  message.peers.resize(in.Count(16));
  for (OmbrelRelayPeer& peer : message.peers) {
    peer.clientId = in.UInt64();
    peer.address = in.Text();
    peer.priority = in.UInt32();
  }
  message.hashes.resize(in.Count(4));
  for (std::string& hash : message.hashes) hash = in.Text();
  message.valid = true;
}
