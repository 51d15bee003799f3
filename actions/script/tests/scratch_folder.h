// A fresh folder for one test, removed afterwards; the crypto module counts as started so the
// file digests can run.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "crypto/openssl/crypto_module_state.h"
#include "platform/files/storage_locations.h"

class ScratchFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    CryptoModule::MarkInitialized();
    std::string pattern = (std::filesystem::temp_directory_path() / "actions-script-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(storage_.empty() ? root_ : storage_); }

  // The folder as an action's folder of a download area, where the download steps keep its
  // files: the scratch folder becomes the storage folder, and root_ its "__Download/Site/5".
  void MoveIntoDownloadArea() {
    StorageLocations::SetStorageLocation(FileLocation(root_.string()));
    storage_ = root_;
    root_ = root_ / "__Download" / "Site" / "5";
    std::filesystem::create_directories(root_);
  }

  std::filesystem::path root_;
  std::filesystem::path storage_;
};
