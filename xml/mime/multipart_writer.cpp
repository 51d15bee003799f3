/*
 * Writes each part between delimiter lines while checking that its content cannot be taken for
 * one. Part lines run from the watcher, which looks for the boundary, through the validator, which
 * throws on a match or a stray line break, to the boundary writer and the output. The boundary is
 * chosen first, then SetOutput copies it into the writer, then come Begin, the parts and End.
 */
#include "xml/mime/multipart_writer.h"

#include <algorithm>
#include <cstring>

#include <openssl/rand.h>

namespace {

// Has neither the space nor the hyphen that IsBoundaryCharacter accepts, so random characters
// cannot leave a boundary ending in a space.
constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ'()+_,./:=?";
constexpr std::size_t kAlphabetSize = sizeof kAlphabet - 1;  // 73

// strchr also finds the terminating NUL, so a zero byte passes here; CheckBoundary has to refuse
// it separately.
bool IsBoundaryCharacter(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         std::strchr(" '()+_,-./:=?", c) != nullptr;
}

void CheckBoundary(UText boundary) {
  const std::size_t n = boundary.Length();
  if (n == 0 || n > 70 || boundary.begin[n - 1] == ' ') throw BadMultipartBoundary();
  for (const char* p = boundary.begin; p < boundary.end; ++p)
    if (*p == '\0' || !IsBoundaryCharacter(static_cast<unsigned char>(*p))) throw BadMultipartBoundary();
}

}  // namespace

void MultipartBoundaryWriter::SetOutput(UText boundary, LineReceiver& output) {
  output_ = &output;
  delimiter_.Clear();
  MutableUText room(delimiter_.write, delimiter_.end);
  for (UText piece : {UText("--"), boundary}) UTextCopyInto(room, piece);
  delimiter_.write = room.begin;
}

void MultipartBoundaryWriter::Boundary(OffsetRange line) {
  // A part's last line arrives without a break of its own, so this one finishes it; before the
  // first part it gives an empty line.
  output_->EndOfLine(line);
  output_->ReceiveText(delimiter_.Text());
  output_->EndOfLine(line);
}

void MultipartBoundaryWriter::ClosingBoundary(OffsetRange line) {
  MutableUText room(delimiter_.write, delimiter_.end);
  UText closing("--");
  UTextCopyInto(room, closing);
  // The buffer keeps the closing form from here on, so another body needs SetOutput again.
  delimiter_.write = room.begin;
  Boundary(line);
}

void MultipartPartValidator::ReceiveText(UText piece) {
  // The watcher tests only line starts, so a break hidden inside a piece could begin a boundary
  // line it would not see.
  if (std::find_if(piece.begin, piece.end, [](char c) { return c == '\r' || c == '\n'; }) != piece.end)
    throw LineContainsLineBreak();
  target_->ReceiveText(piece);
}

void MultipartPartValidator::Boundary(OffsetRange) {
  // Only the writer's held boundary changes; the delimiter already in use stays until SetOutput is
  // called again.
  renew_(owner_);
  throw PartContainsPartBoundary();
}

MultipartWriter::MultipartWriter() { MakeBoundary(UText(), true); }

void MultipartWriter::MakeBoundary(UText prefix, bool random) {
  boundary_.Clear();
  MutableUText room(boundary_.write, boundary_.end);
  UTextCopyInto(room, prefix);
  if (random) {
    if (room.begin != boundary_.start) {
      if (room.IsEmpty()) throw DataOverflow();
      *room.begin++ = ' ';
    }
    unsigned char bytes[32];
    // An empty prefix gives 32 characters; "part" gives 4 + 1 + 32 = 37. With random characters a
    // prefix may have at most 37 bytes, since 38 + 1 + 32 = 71 fails the check.
    const std::size_t n = std::min<std::size_t>(room.Length(), sizeof bytes);
    if (n && RAND_bytes(bytes, static_cast<int>(n)) != 1) throw RandomBytesUnavailable();
    for (std::size_t i = 0; i < n; ++i) *room.begin++ = kAlphabet[bytes[i] % kAlphabetSize];
  }
  boundary_.write = room.begin;
  CheckBoundary(boundary_.Text());
}

void MultipartWriter::SetOutput(LineReceiver& output) {
  writer_.SetOutput(boundary_.Text(), output);
  target_ = &writer_;
}

LineReceiver& MultipartWriter::PartReceiver(StreamOffset start) {
  target_->Boundary({start, start});
  validator_.Bind(*target_, &MultipartWriter::Renew, this);
  watcher_.SetBoundary(boundary_.Text(), validator_);
  return watcher_;
}

void MultipartWriter::End(StreamOffset end) {
  target_->ClosingBoundary({end, end});
  target_->End(end);
}

std::string MultipartWriter::BoundaryParameter() const {
  const UText boundary = boundary_.Text();
  const bool plain = std::none_of(boundary.begin, boundary.end, [](char c) { return std::strchr(" ()<>@,;:\\\"/[]?=", c) != nullptr; });
  std::string parameter = "boundary=";
  if (plain) return parameter.append(boundary.begin, boundary.Length());
  // Boundary characters never include a double quote or backslash, so nothing needs escaping.
  return parameter.append("\"").append(boundary.begin, boundary.Length()).append("\"");
}
