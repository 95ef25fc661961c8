/*
 * Gives marked declarations default visibility, which exports them from the library.
 */
#pragma once

#define FIMBREL_API __attribute__((visibility("default")))
