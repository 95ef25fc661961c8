/*
 * Marks a declaration for export from the device-protocol library.
 */
#pragma once

#define TOLVANE_API __attribute__((visibility("default")))
