/*
 * Marks a declaration as exported from the shared library with default visibility.
 */
#pragma once

#define WYRLINK_API __attribute__((visibility("default")))
