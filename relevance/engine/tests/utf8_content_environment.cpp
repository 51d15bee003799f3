// The tests of this binary write their string constants' escapes as UTF-8, so the content
// character set is UTF-8 for all of them; a test that needs another sets and restores it.
#include <gtest/gtest.h>

#include "text/charset/client_transcode.h"

namespace {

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

[[maybe_unused]] testing::Environment* const kEnvironment =
    testing::AddGlobalTestEnvironment(new UTF8ContentEnvironment);

}  // namespace
