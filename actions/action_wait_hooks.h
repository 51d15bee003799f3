// What the agent's other parts ask of the actions waiting for their downloads: a relay's
// download ping marks the entries waiting for that download for a retry, a network change has
// every entry checked again, and power save asks whether an action, a download or a retry is in
// hand. Start-up installs them once (main thread; the hooks are called there too).
#pragma once

void InstallActionWaitHooks();
