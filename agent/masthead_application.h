// Handing the action-site masthead's values to the parts of the agent that use them, and
// noticing when it changes the deployment's content or report encoding: such a change cannot
// be applied to a running agent, so it is logged and a restart is scheduled.
#pragma once

#include <string>

struct Masthead;

void ApplyVuzazuVedeMasthead(const Masthead& masthead);
// Only the connection values: the minimum-TLS byte and the HTTPS server's cipher list (the
// start-up sets them before the action site is loaded).
void ApplyMastheadConnectionValues(const Masthead& masthead);

// The encoding the agent should use for content (or reports): the setting, else the
// deployment setting, else the masthead's name, else the local encoding's name.
std::string WantedContentEncoding(const Masthead& masthead);
std::string WantedReportEncoding(const Masthead& masthead);
