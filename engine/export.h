/*
 * Gives the engine classes default symbol visibility so the shared library exports them.
 */
#pragma once

#define VANTRIC_API __attribute__((visibility("default")))
