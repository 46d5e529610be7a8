#pragma once
// Read access to HKEY_LOCAL_MACHINE as a 32-bit program sees it: the system
// registry on win32, the registry of the Wine prefix named by WINEPREFIX
// (default ~/.wine) elsewhere.

// Reads `value` of `key` into `buffer`, which holds PATH_BUFFER_SIZE bytes. Gives true when the value was read; the buffer then always
// ends with its zero. A key or value that is missing, unreadable or longer
// than the buffer gives false and an empty text.
bool read_machine_value(const char* key, const char* value, char* buffer);
