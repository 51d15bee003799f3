// The response header section as both HTTP engines read it: collected up to the empty line
// (lines end at CR or LF), at most 64 KiB, then the fields the engines act on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::size_t kMaximumResponseHead = 64 * 1024;

class ResponseHeadReader {
 public:
  enum class State { NeedMore, Complete, TooLarge };

  // Takes received bytes; once Complete, the bytes after the section are in Rest().
  State Add(const char* bytes, std::size_t length);
  State Current() const { return state_; }
  // The section without its closing empty line.
  const std::string& Head() const { return head_; }
  std::string TakeRest() { return std::move(rest_); }
  void Reset();

 private:
  State LimitState();

  State state_ = State::NeedMore;
  std::string head_;
  std::string rest_;
  std::size_t scanned_ = 0;
  bool atLineStart_ = false;
  bool afterCR_ = false;
};

struct ResponseHead {
  std::uint32_t status = 0;
  bool hasContentLength = false;
  std::uint64_t contentLength = 0;
  bool chunked = false;
  bool proxyKeepAlive = false;
  // Values of every such line, trimmed, one per line ("\r\n" between them).
  std::string wwwAuthenticate;
  std::string proxyAuthenticate;
  std::string location;
};

// Names are matched ignoring case at the start of a line; values are read after optional blanks.
ResponseHead ParseResponseHead(std::string_view head);

std::string AsciiLowerCase(std::string_view text);
