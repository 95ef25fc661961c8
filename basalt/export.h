/*
 * Gives exported symbols default visibility so the shared library makes them public.
 */
#pragma once

#define BASALT_API __attribute__((visibility("default")))
