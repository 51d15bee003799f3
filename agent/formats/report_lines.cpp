// Line pieces of report files.
#include "agent/formats/report_lines.h"

#include <algorithm>
#include <utility>

#include "platform/files/stored_door.h"

std::uint64_t LeadingId(UText line) {
  std::uint64_t value = 0;
  for (const char* at = line.begin; at < line.end && *at >= '0' && *at <= '9'; ++at)
    value = value * 10 + static_cast<std::uint64_t>(*at - '0');
  return value;
}

bool HasLeadingId(UText line) { return line.Length() > 0 && line.begin[0] >= '0' && line.begin[0] <= '9'; }

int CompareLeadingIds(UText a, UText b) {
  const std::uint64_t x = LeadingId(a), y = LeadingId(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

LinePieceReader::LinePieceReader(const FileLocation& file, std::size_t pieceSize) : pieceSize_(pieceSize) {
  // Results and property lists are the agent's own files: through their rows, never waiting.
  StoredDoor::OpenByPath(file, path_);
  reader_.Open(path_, 0);
}

LinePieceReader::LinePieceReader(std::string text, std::size_t pieceSize)
    : pieceSize_(pieceSize), buffer_(std::move(text)), inMemory_(true) {}

bool LinePieceReader::Fill() {
  if (at_ < buffer_.size()) return true;
  if (inMemory_) return false;
  buffer_.resize(8192);
  MutableUText range(buffer_.data(), buffer_.size());
  const char* start = range.begin;
  if (!reader_.HasMore()) {
    buffer_.clear();
    at_ = 0;
    return false;
  }
  reader_.ReadSome(range);
  buffer_.resize(static_cast<std::size_t>(range.begin - start));
  at_ = 0;
  return !buffer_.empty();
}

bool LinePieceReader::Next() {
  piece_.clear();
  endsLine_ = false;
  while (piece_.size() < pieceSize_) {
    if (!Fill()) {
      endsLine_ = true;
      return !piece_.empty();
    }
    const std::size_t room = pieceSize_ - piece_.size();
    const std::size_t available = std::min(room, buffer_.size() - at_);
    const auto lineFeed = buffer_.find('\n', at_);
    if (lineFeed != std::string::npos && lineFeed < at_ + available) {
      piece_.append(buffer_, at_, lineFeed + 1 - at_);
      at_ = lineFeed + 1;
      endsLine_ = true;
      return true;
    }
    piece_.append(buffer_, at_, available);
    at_ += available;
  }
  // A full piece whose line goes on; at the end of the file it ends the line too.
  if (!Fill()) endsLine_ = true;
  return true;
}

void LinePieceReader::SkipRestOfLine() {
  while (!endsLine_ && Next()) {
  }
}
