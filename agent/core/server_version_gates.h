// Whether the server (and for some the relay) that the agent last registered with is recent
// enough for a feature: each gate compares the stored "LastRegistrationServerVersion" (and
// "LastRelayVersion") with its built-in minimum. Main thread only.
#pragma once

bool LastRegistrationServerVersionAtLeast();
bool RelaySupportsVersionGate7110();
bool ServerNewerThanVersion4_1_3_3();
bool ServerSupportsListenerMode();
bool ServerOlderThanVersion6_0_0();
bool UseRegisterMe60();
bool ServersSupportVersion7_2();
bool ServerAtLeastVersion7_5_0_486();
bool RelaySupportsVersionGate();
bool ServerAtLeastVersion8_5_595();
bool ServerAndRelayAtLeastVersion8_5_862();
bool ServerAtLeastVersion11();
bool ServersSupportVersion9_3();
