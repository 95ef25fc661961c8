/*
 * Gives CORVEL_API declarations default symbol visibility, which keeps them exported from the
 * library.
 */
#pragma once

#define CORVEL_API __attribute__((visibility("default")))
