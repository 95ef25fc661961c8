/*
 * Gives the library's exported functions default symbol visibility under GCC and Clang.
 */
#pragma once

#define USBIOX_API __attribute__((visibility("default")))
