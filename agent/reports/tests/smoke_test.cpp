/*
 * Checks that the report manager links and starts with nothing pending.
 */
#include <gtest/gtest.h>
#include "agent/reports/report_manager.h"
TEST(ReportManagerBuild, Links) { EXPECT_FALSE(ReportManager::Instance().IsReportPending()); }
