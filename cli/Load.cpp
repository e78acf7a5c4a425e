/*
 * Carries a program from a file or standard input to the console: the bytes are read whole, their
 * format is chosen, the parser turns them into blocks, and these go out one by one through the
 * operations. Reading problems come back as a Message pointer, null meaning success, and parsing
 * problems as text; both end with kExitFile. Once sending has begun, the exit status comes from
 * the Outcome of the transfer instead.
 */
#include "cli/Load.h"

#include <new>
#include <string>
#include <vector>

#include "cli/CliUi.h"
#include "platform/Files.h"
#include "program/HexText.h"
#include "program/ProgramFile.h"

namespace korvane::cli {

namespace {

// The file whole, or the message that says why not.
const Message* ReadFile(const std::string& path, std::vector<uint8_t>& bytes) {
  files::SourceFile file;
  const files::OpenResult opened = file.Open(path);
  if (opened == files::OpenResult::NotFound) return &kFileNotFound;
  if (opened != files::OpenResult::Ok) return &kCannotRead;
  // A 32-bit program cannot hold every size a file can have: never a smaller buffer.
  if (file.Size() > bytes.max_size()) return &kBlockTooLarge;
  try {
    // ReadWhole below gets only a pointer, so the buffer must have its full size by then. Both
    // exceptions resize can throw become a message here.
    bytes.resize(static_cast<size_t>(file.Size()));
  } catch (const std::bad_alloc&) {
    return &kBlockTooLarge;
  } catch (const std::length_error&) {
    return &kBlockTooLarge;
  }
  if (!file.ReadWhole(bytes.data())) return &kCannotRead;
  return nullptr;
}

// Compares with FormatName, so the words --format accepts are the ones the summary prints. An
// unknown word gives nullopt, which LoadCommand refuses.
std::optional<ProgramFormat> FormatNamed(const std::string& name) {
  for (ProgramFormat f : {ProgramFormat::Elf, ProgramFormat::IntelHex, ProgramFormat::Srecord})
    if (name == FormatName(f)) return f;
  return std::nullopt;
}

// Standard input whole, for `load -`.
const Message* ReadInput(Environment& env, std::vector<uint8_t>& bytes) {
  try {
    if (!env.readStandardInput || !env.readStandardInput(bytes, SIZE_MAX - 1)) return &kCannotRead;
  } catch (const std::bad_alloc&) {
    return &kBlockTooLarge;
  } catch (const std::length_error&) {
    return &kBlockTooLarge;
  }
  return nullptr;
}

}  // namespace

int LoadCommand(const Args& args, Operations& ops, CliUi& ui, Environment& env) {
  const std::string name = FileName(args.file);
  // Prints the reason and returns the exit status, so that a caller can refuse in one statement.
  auto refuse = [&](const std::string& why) {
    env.err << kProgram << ": " << name << ": " << why << '\n';
    return kExitFile;
  };

  std::vector<uint8_t> bytes;
  if (const Message* failed =
          args.file == "-" ? ReadInput(env, bytes) : ReadFile(args.file, bytes)) {
    ui.Show(*failed);
    return kExitFile;
  }
  // Detection looks at the bytes alone, not at the file name, so it works for standard input too.
  const std::optional<ProgramFormat> format =
      args.format.empty() ? DetectFormat(bytes) : FormatNamed(args.format);
  if (!format) return refuse("not an ELF, Intel HEX or S-record file (--format names one)");
  ProgramImage image;
  if (std::string error = ReadProgram(*format, bytes, image); !error.empty()) return refuse(error);
  // Has to precede the next test, which dereferences entry.
  if (args.exec && !image.entry) return refuse("no entry point to execute");
  if (args.exec && (*image.entry & 1))
    return refuse("the entry point " + Hex8(*image.entry) + " is odd; Execute needs it even");

  uint64_t total = 0;
  for (const ProgramBlock& b : image.blocks) total += b.bytes.size();
  // With verify each byte counts twice. Blocks of 1000 and 500 bytes give a bar of 3000, and done
  // stands at 2000 after the first; the same factor in both places makes the bar end exactly full.
  const uint64_t phases = args.verify ? 2 : 1;
  ui.BeginProgram(total * phases);
  uint64_t done = 0;
  for (size_t i = 0; i < image.blocks.size(); ++i) {
    const ProgramBlock& block = image.blocks[i];
    ui.Reached(done);
    const Outcome sent = ops.Write(block.address, block.bytes, args.verify);
    // The first failure ends the load: blocks already sent stay written, and neither the summary
    // nor Execute follows. EndProgram comes before the message, so the progress display is closed
    // by then.
    if (sent != Outcome::Ok) {
      ui.EndProgram();
      env.err << kProgram << ": load stopped at block " << i + 1 << " of " << image.blocks.size()
              << ", " << Hex8(block.address) << "-" << Hex8(block.End()) << '\n';
      return ExitStatusOf(sent);
    }
    done += block.bytes.size() * phases;
  }
  ui.Reached(done);
  ui.EndProgram();
  if (!args.quiet) {
    env.out << name << ": " << FormatName(*format) << ", " << total << " bytes in "
            << image.blocks.size() << (image.blocks.size() == 1 ? " block" : " blocks");
    for (const ProgramBlock& b : image.blocks)
      env.out << (&b == &image.blocks.front() ? ": " : ", ") << Hex8(b.address) << "-"
              << Hex8(b.End());
    env.out << '\n';
  }
  if (!args.exec) return kExitOk;
  // Reached only when every block was sent with Outcome::Ok; the check on args.exec above
  // guarantees that entry holds a value.
  return ExitStatusOf(ops.Execute(*image.entry));
}

}  // namespace korvane::cli
