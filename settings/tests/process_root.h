// The root under which the process-wide settings objects of the test binary live: one
// private folder for the whole run, set before anything reads a setting.
#pragma once

#include <string>

// The folder that stands in for "/"; the agent's configuration file lives below it.
const std::string& ProcessRoot();
// Replaces the agent's configuration file (a later modification time each call) and makes
// the chain forget what it held and read it again.
void ResetAgentConfiguration(const std::string& text = "");
std::string AgentConfigurationText();
