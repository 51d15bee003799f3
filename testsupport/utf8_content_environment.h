// Makes the content character set UTF-8 for a whole test binary (its tests write the escapes
// of their string constants as UTF-8); a test that needs another sets and restores it. Include
// it from exactly one source file of the binary.
#pragma once

#include <gtest/gtest.h>

#include "text/charset/client_transcode.h"

namespace TestSupport {

class UTF8ContentEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    previous_ = QvfTextEncoding();
    QvfTextEncoding() = UTF8TextEncoding();
  }
  void TearDown() override { QvfTextEncoding() = previous_; }

 private:
  IANANamedTextEncoding previous_;
};

inline testing::Environment* const kUTF8ContentEnvironment =
    testing::AddGlobalTestEnvironment(new UTF8ContentEnvironment);

}  // namespace TestSupport
