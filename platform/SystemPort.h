#pragma once

#include <string>

// Readies the first parallel port for a program that needs it before its window opens;
// false, with a diagnosis naming the device or library and what to do, when it cannot be
// used.
bool OpenSystemPort(std::string& error);
