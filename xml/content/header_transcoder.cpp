// Header value runs to UTF-8.
#include "xml/content/header_transcoder.h"

// Labels each run with its character set and returns the one shared run_, whose bytes then pass
// through transcoder_ and concatenator_ into sink_.
HeaderTranscoder::HeaderTranscoder(UText defaultEncoding)
    : default_(defaultEncoding), concatenator_(sink_), transcoder_(concatenator_.AsReceiver()),
      run_(transcoder_.AsReceiver()) {}

DataReceiver& HeaderTranscoder::DefaultCharsetReceiver() {
  run_.SetEncoding(default_);
  return run_;
}

DataReceiver& HeaderTranscoder::CharsetReceiver(UText charset) {
  run_.SetEncoding(IANANamedTextEncoding(charset));
  return run_;
}
