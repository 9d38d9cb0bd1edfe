#pragma once
// The version every screen and closing text shows (kept in the platform layer,
// whose shell prints it too).
#include "platform/version.h"
