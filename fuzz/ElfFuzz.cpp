// The Elf reader on any bytes (see ProgramFileFuzz.h).
#include "fuzz/ProgramFileFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  korvane::fuzz::CheckReader(korvane::cli::ProgramFormat::Elf, data, size, 0);
  return 0;
}
