// What peer sharing needs of the agent around it, given at start-up before it is configured:
// whether a relay service runs here (Ombrel is then off), the download manager's folders, and
// registration's choice of the interface it talks on, the listener flag and the relay's
// download command.
#pragma once

void InstallPeerSharingHooks();
