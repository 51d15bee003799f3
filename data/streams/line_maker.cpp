#include "data/streams/line_maker.h"

#include <cstring>

namespace {

// The next occurrence of `c` in [p, e), or null. `cache` keeps the last answer (e when there
// was none) so that a range is scanned once per byte value however many lines it holds.
const char* Next(const char* p, const char* e, char c, const char*& cache) {
  if (cache != nullptr && cache >= p) return cache == e ? nullptr : cache;
  cache = static_cast<const char*>(std::memchr(p, c, static_cast<std::size_t>(e - p)));
  if (cache == nullptr) {
    cache = e;
    return nullptr;
  }
  return cache;
}

}  // namespace

void LineMaker::Begin(StreamOffset start) {
  pending_ = 0;
  offset_ = start;
  receiver_->Begin(start);
}

void LineMaker::Receive(UText bytes) {
  const char* p = bytes.begin;
  const char* e = bytes.end;
  const char* nextLF = nullptr;
  const char* nextCR = nullptr;
  while (p < e) {
    if (pending_ != 0) {
      if (pending_ == '\r' && *p == '\n') {
        receiver_->EndOfLine({offset_, offset_ + 2});
        offset_ += 2;
        ++p;
      } else {
        receiver_->EndOfLine({offset_, offset_ + 1});
        offset_ += 1;
      }
      pending_ = 0;
      continue;
    }
    const char* lf = Next(p, e, '\n', nextLF);
    const char* cr = Next(p, e, '\r', nextCR);
    const char* brk = !cr ? lf : !lf ? cr : cr < lf ? cr : lf;
    if (brk == nullptr) {
      receiver_->ReceiveText(UText(p, e));
      offset_ += static_cast<StreamOffset>(e - p);
      return;
    }
    if (brk > p) {
      receiver_->ReceiveText(UText(p, brk));
      offset_ += static_cast<StreamOffset>(brk - p);
    }
    pending_ = *brk;
    p = brk + 1;
  }
}

void LineMaker::ReportHeldLineFeed() {
  if (pending_ != '\n') return;
  pending_ = 0;
  offset_ += 1;
  receiver_->EndOfLine({offset_ - 1, offset_});
}

void LineMaker::End() {
  if (pending_ != 0) {
    receiver_->EndOfLine({offset_, offset_ + 1});
    offset_ += 1;
  }
  receiver_->End(offset_);
}
