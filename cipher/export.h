/*
 * Gives exported classes default visibility so that the shared library exports them.
 */
#pragma once

#define CIPHORA_API __attribute__((visibility("default")))
