#pragma once

#include <string>

#include "platform/PortChoice.h"

// Readies the parallel port for a program that needs it before its window opens: the one
// named by choice, or without it the first one; false, with a diagnosis naming the device
// or library and what to do, when it cannot be used. Until it is called the port is not
// touched: what theLink writes before is held and written once the port is open.
bool OpenSystemPort(std::string& error);
bool OpenSystemPort(const korvane::PortChoice& choice, std::string& error);

// What the system port's reads say of a port that is not there at all (Windows: "reads
// 0xFF: no parallel port at 0x378? try --port"), or empty.
std::string SystemPortHint();
