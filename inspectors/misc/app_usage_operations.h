// The operations of the application-usage summary that the evaluation contexts offer the
// inspectors through their process-table facet. Every operation brings a summary marked for
// a refresh up to date before it answers.
#pragma once

#include "inspectors/agent/process_table_context.h"

namespace AppUsageOperations {

// Fills the nine entries of `table` over the process's summary.
void Fill(InspectorProcessTableContext& table);

}  // namespace AppUsageOperations

namespace AppUsageInspector {

// The next usage event of `name` for the executions and application usages. Raises
// auInspectorDefinedError while application usage is off and NoInspectorContext while no
// observer records runs (always so in the query tools).
bool Evaluate(UText name, ExecutionRecord& record);

}  // namespace AppUsageInspector
