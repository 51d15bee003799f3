// The gather pass's questions to the action manager: the running action and its file, stopping
// it or keeping it for resumption, starting the scan over, and the site tags for the user
// interface, and an action item the gather took away. Start-up installs them once (main thread).
#pragma once

void InstallActionGatherHooks();
