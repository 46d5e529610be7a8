#pragma once
// The platform's half of the debug channel: where a trace goes when the
// debug console is off.
#include "diag/debug_channel.h"

void send_to_debugger(const char* text);

// The version and viewer start in effect, after the replacements of
// set_system_version_query and set_viewer_starter.
SystemVersion channel_system_version();
void channel_start_viewer();

// The platform's own, used when nothing is installed in their place.
SystemVersion platform_system_version();
void platform_start_viewer();
