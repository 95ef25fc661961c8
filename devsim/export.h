/*
 * Gives tagged classes and functions default symbol visibility so the library exports them.
 */
#pragma once

#define DEVSIM_API __attribute__((visibility("default")))
