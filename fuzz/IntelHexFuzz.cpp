// The IntelHex reader on any bytes (see ProgramFileFuzz.h).
#include "fuzz/ProgramFileFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  korvane::fuzz::CheckReader(korvane::cli::ProgramFormat::IntelHex, data, size, 2);
  return 0;
}
