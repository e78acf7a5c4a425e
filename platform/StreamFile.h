#pragma once

#include <cstdio>
#include <string>

// A file written as a run goes (a wire trace), unlike the transfer files of Files.h, which
// land whole. Names are UTF-8, as there.
namespace korvane::files {

// Created or truncated for writing; null with error set when it cannot be. A FIFO with no
// reader is refused at once instead of waiting for one.
std::FILE* OpenStream(const std::string& path, std::string& error);

}  // namespace korvane::files
