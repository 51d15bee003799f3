#include "crypto/zlib_filter.h"

namespace {

constexpr std::size_t kOutputSize = 1024;

int WindowBits(int kind) { return kind >= ZlibFilter::kGzipDeflate ? MAX_WBITS + 16 : MAX_WBITS; }

}  // namespace

ZlibException::ZlibException(int result, const char* zlibMessage)
    : result_(result),
      text_(zlibMessage && *zlibMessage ? std::string(zlibMessage) + " (ZlibException)" : "ZlibException") {}

void ZlibFilter::Fail(int result) const { throw ZlibException(result, stream_.msg); }

std::string ZlibFilterToString(int kind, UText text) {
  ZlibFilter filter(kind);
  std::string out;
  char buffer[kOutputSize];
  while (text.Length() > 0) {
    MutableUText room(buffer, sizeof buffer);
    filter.Process(text, room);
    out.append(buffer, static_cast<std::size_t>(room.begin - buffer));
    if (filter.StreamEnded()) break;
  }
  while (!filter.StreamEnded()) {
    MutableUText room(buffer, sizeof buffer);
    filter.Finish(room);
    out.append(buffer, static_cast<std::size_t>(room.begin - buffer));
  }
  return out;
}

ZlibFilter::ZlibFilter(int kind) : inflating_(kind == kInflate || kind == kGzipInflate) {
  if (kind < kDeflate || kind > kGzipInflate) throw ZlibInitError();
  const int result = inflating_ ? inflateInit2(&stream_, WindowBits(kind))
                                : deflateInit2(&stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, WindowBits(kind), 8,
                                               Z_DEFAULT_STRATEGY);
  if (result != Z_OK) throw ZlibInitError();
}

ZlibFilter::~ZlibFilter() {
  if (inflating_)
    inflateEnd(&stream_);
  else
    deflateEnd(&stream_);
}

void ZlibFilter::Reset() {
  const int result = inflating_ ? inflateReset(&stream_) : deflateReset(&stream_);
  if (result != Z_OK) Fail(result);
  result_ = Z_OK;
}

int ZlibFilter::Call(int flush, UText& input, MutableUText& output) {
  stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.begin));
  stream_.avail_in = static_cast<uInt>(input.Length());
  stream_.next_out = reinterpret_cast<Bytef*>(output.begin);
  stream_.avail_out = static_cast<uInt>(output.Length());
  const int result = inflating_ ? inflate(&stream_, flush) : deflate(&stream_, flush);
  input.begin = reinterpret_cast<const char*>(stream_.next_in);
  output.begin = reinterpret_cast<char*>(stream_.next_out);
  return result;
}

void ZlibFilter::Process(UText& input, MutableUText& output) {
  const int result = Call(Z_NO_FLUSH, input, output);
  // No progress possible is no error while more input or room may come.
  if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) Fail(result);
  result_ = result == Z_BUF_ERROR ? Z_OK : result;
}

void ZlibFilter::Finish(MutableUText& output) {
  UText none;
  const int result = Call(Z_FINISH, none, output);
  // Room left over without reaching the end means the input stopped short.
  const bool wantsRoom = (result == Z_OK || result == Z_BUF_ERROR) && output.Length() == 0;
  if (result != Z_STREAM_END && !wantsRoom) Fail(result == Z_OK ? Z_BUF_ERROR : result);
  result_ = result == Z_STREAM_END ? Z_STREAM_END : Z_OK;
}

void ZlibDataMaker::Begin() {
  filter_.Reset();
  produced_ = 0;
  receiver_->Begin();
}

void ZlibDataMaker::Pass(const char* produced, std::size_t count) {
  if (count == 0) return;
  produced_ += count;
  if (produced_ > limit_) throw InflatedSizeLimitExceeded();
  receiver_->Receive(UText(produced, count));
}

void ZlibDataMaker::Receive(UText bytes) {
  char output[kOutputSize];
  bool full = false;
  while (!filter_.StreamEnded() && (bytes.Length() > 0 || full)) {
    MutableUText room(output, sizeof output);
    filter_.Process(bytes, room);
    full = room.Length() == 0;
    Pass(output, static_cast<std::size_t>(room.begin - output));
  }
}

void ZlibDataMaker::End() {
  char output[kOutputSize];
  while (!filter_.StreamEnded()) {
    MutableUText room(output, sizeof output);
    filter_.Finish(room);
    Pass(output, static_cast<std::size_t>(room.begin - output));
  }
  receiver_->End();
}
