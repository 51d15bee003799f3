#include "platform/sys/power_status.h"

void GetPowerStatus(PowerStatus& status) { status.flags = PowerStatus::FullBattery | PowerStatus::PluggedIn; }
