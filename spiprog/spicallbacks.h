#pragma once
// Client callbacks: progress in percent and info texts with a level, each with the client's context.

typedef int (*ProgressCallback)(int percent, void* context);
typedef int (*InfoCallback)(char* text, unsigned short level, void* context);
