// zlib as a filter between byte ranges (deflate or inflate, zlib or gzip wrapper), and
// ZlibDataMaker, the streaming stage that runs one between two DataReceivers. The inflating
// stage stops at a limit its caller gives, so a small compressed file cannot fill the disk.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include <zlib.h>

#include "platform/exceptions/debuggable_exception.h"
#include "platform/streams/data_receiver.h"
#include "platform/text_range.h"

struct ZlibInitError : DebuggableException {};
// A zlib call failed: a corrupt stream, or a truncated one at Finish. Its text is zlib's
// message and " (ZlibException)", or the class name alone when zlib gave none.
class ZlibException : public DebuggableException {
 public:
  explicit ZlibException(int result = Z_DATA_ERROR, const char* zlibMessage = nullptr);
  int Result() const { return result_; }
  const char* what() const noexcept override { return text_.c_str(); }
  UText GetMessage() const override { return UText(text_); }

 private:
  int result_;
  std::string text_;
};
// The inflated data grew past the limit its reader allows.
struct InflatedSizeLimitExceeded : ZlibException {};

class ZlibFilter {
 public:
  enum Kind { kDeflate = 0, kInflate = 1, kGzipDeflate = 2, kGzipInflate = 3 };

  explicit ZlibFilter(int kind);
  ~ZlibFilter();
  ZlibFilter(const ZlibFilter&) = delete;
  ZlibFilter& operator=(const ZlibFilter&) = delete;

  // Starts a new stream.
  void Reset();
  // One zlib call without flushing; advances both ranges past what was used and produced.
  void Process(UText& input, MutableUText& output);
  // One zlib call in finish mode; advances the output.
  void Finish(MutableUText& output);
  // The last call reached the end of the stream.
  bool StreamEnded() const { return result_ == Z_STREAM_END; }

 private:
  int Call(int flush, UText& input, MutableUText& output);
  [[noreturn]] void Fail(int result) const;

  bool inflating_;
  z_stream stream_{};
  int result_ = Z_OK;
};

// The four kinds by name.
class ZlibCompressor : public ZlibFilter {
 public:
  ZlibCompressor() : ZlibFilter(kDeflate) {}
};
class ZlibDecompressor : public ZlibFilter {
 public:
  ZlibDecompressor() : ZlibFilter(kInflate) {}
};
class ZlibGzipCompressor : public ZlibFilter {
 public:
  ZlibGzipCompressor() : ZlibFilter(kGzipDeflate) {}
};
class ZlibGzipDecompressor : public ZlibFilter {
 public:
  ZlibGzipDecompressor() : ZlibFilter(kGzipInflate) {}
};

// One whole text through a new filter of the kind; fails as Process and Finish do (a text
// that ends before its stream does raises ZlibException).
std::string ZlibFilterToString(int kind, UText text);
inline std::string ZlibCompress(UText text) { return ZlibFilterToString(ZlibFilter::kDeflate, text); }
inline std::string ZlibDecompress(UText text) { return ZlibFilterToString(ZlibFilter::kInflate, text); }
inline std::string ZlibGzipCompress(UText text) { return ZlibFilterToString(ZlibFilter::kGzipDeflate, text); }
inline std::string ZlibGzipDecompress(UText text) { return ZlibFilterToString(ZlibFilter::kGzipInflate, text); }

class ZlibDataMaker : public DataReceiver {
 public:
  // `limit`: the most bytes the stage may produce in one stream.
  explicit ZlibDataMaker(int kind, std::uint64_t limit = std::numeric_limits<std::uint64_t>::max())
      : filter_(kind), limit_(limit) {}
  ZlibDataMaker& SetReceiver(DataReceiver& receiver) {
    receiver_ = &receiver;
    return *this;
  }

  void Begin() override;
  void Receive(UText bytes) override;
  void End() override;

 private:
  void Pass(const char* produced, std::size_t count);

  ZlibFilter filter_;
  DataReceiver* receiver_ = nullptr;
  std::uint64_t limit_;
  std::uint64_t produced_ = 0;
};

class ZlibDecompressingDataMaker : public ZlibDataMaker {
 public:
  explicit ZlibDecompressingDataMaker(std::uint64_t limit) : ZlibDataMaker(ZlibFilter::kInflate, limit) {}
};
