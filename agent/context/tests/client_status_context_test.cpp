#include <gtest/gtest.h>

#include <string>

#include "agent/context/client_status_context.h"

namespace {

TEST(ClientStatusFacet, NoUploadManagerNoProgress) {
  ClientInspectorStatusContext facet;
  std::string text = "kept";
  EXPECT_FALSE(facet.GetUploadProgress(text));
}

}  // namespace
