// A fresh folder for one test, removed afterwards; the crypto module counts as started so the
// file digests can run.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "crypto/openssl/crypto_module_state.h"

class ScratchFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    CryptoModule::MarkInitialized();
    std::string pattern = (std::filesystem::temp_directory_path() / "actions-script-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::filesystem::path root_;
};
