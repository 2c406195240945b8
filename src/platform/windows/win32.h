// <windows.h> as the program's Windows code includes it: without the min and
// max macros, which would break std::min and std::max.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
