/*
 * Feeds command lines to ParseArgs and checks the Parsed it returns: the error, which is empty for
 * an accepted line, the usage flag, the text to print and the fields of args. Most tests walk a
 * table of lines cut into words by Split, and print the line when a check fails. Numbers, ranges,
 * widths, fault lists and listening addresses are tried at their limits, with the nearest refused
 * value beside the last accepted one. The help text and the command table are checked too, so that
 * they stay in step with what the parser takes.
 */
#include "cli/CliArgs.h"
#include "cli/Commands.h"

#include "cli/Regions.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace korvane::cli {
namespace {

// A port other than the default, as --port names it here.
#ifdef _WIN32
constexpr const char* kOtherPort = "0x278";
#else
constexpr const char* kOtherPort = "/dev/parport1";
#endif

// Cuts at white space and knows no quotes, so it cannot make an empty word or one with a space in
// it. A test that needs an empty word gives ParseArgs the vector itself. An empty line gives no
// words at all.
std::vector<std::string> Split(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

TEST(ParseHex, AcceptsThirtyTwoBitHexWithOrWithoutPrefix) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t value;
  };
  // The limit is the value, not the number of digits: FFFFFFFF is the last that fits and 100000000
  // is one more. The sign and the leading space are refused here although strtoul would take both,
  // so a parser built on it needs checks of its own.
  const Case cases[] = {
      {"0", true, 0},
      {"ff", true, 0xFF},
      {"0xFF", true, 0xFF},
      {"0XaBc", true, 0xABC},
      {"100000", true, 0x100000},
      {"FFFFFFFF", true, 0xFFFFFFFF},
      {"0x0000000012345678", true, 0x12345678},  // leading zeros do not count
      {"100000000", false, 0},                   // 33 bits
      {"", false, 0},
      {"0x", false, 0},
      {"12g4", false, 0},
      {"-1", false, 0},
      {" 1", false, 0},
      {"1 ", false, 0},
      {"0x0x1", false, 0},
  };
  for (const Case& c : cases) {
    const auto v = ParseHex(c.text);
    EXPECT_EQ(v.has_value(), c.ok) << '"' << c.text << '"';
    // The value is looked at only when there is one and one was expected. A mismatch has already
    // failed above, and an empty optional is not dereferenced.
    if (v && c.ok) {
      EXPECT_EQ(*v, c.value) << c.text;
    }
  }
}

TEST(ParseArgs, ReadsEachCommandWithItsArguments) {
  {
    const Parsed p = ParseArgs(Split("--sim dump 0 0xff out.bin"));
    // The error is asserted before the fields: a refused line ends the test here, with its
    // message, instead of failing once for each field.
    ASSERT_EQ(p.error, "");
    EXPECT_TRUE(p.args.sim);
    EXPECT_EQ(p.args.command, Command::Dump);
    EXPECT_EQ(p.args.address, 0u);
    // The end is the last address of the range, itself included, so 0 to FF is 256 bytes.
    EXPECT_EQ(p.args.end, 0xFFu);
    EXPECT_EQ(p.args.file, "out.bin");
  }
  {
    const Parsed p = ParseArgs(
        Split(std::string("--port ") + kOtherPort + " --quiet upload 100000 f.bin --verify"));
    ASSERT_EQ(p.error, "");
    EXPECT_FALSE(p.args.sim);
    EXPECT_TRUE(p.args.quiet);
#ifdef _WIN32
    // On Windows a port given as a number goes to address and leaves path empty; elsewhere the
    // name is a device and goes to path.
    EXPECT_EQ(p.args.port.path, "");
    EXPECT_EQ(p.args.port.address, 0x278);
#else
    EXPECT_EQ(p.args.port.path, "/dev/parport1");
#endif
    EXPECT_EQ(p.args.command, Command::Upload);
    EXPECT_EQ(p.args.address, 0x100000u);
    EXPECT_EQ(p.args.file, "f.bin");
    EXPECT_TRUE(p.args.verify);
  }
  {
    // Neither --port nor --sim is given, so this block also pins the default port of each
    // platform.
    const Parsed p = ParseArgs(Split("poke 10 ABCD --width=32"));
    ASSERT_EQ(p.error, "");
#ifdef _WIN32
    EXPECT_EQ(p.args.port.path, "");  // INPOUT32.dll, looked for beside the program first
#else
    EXPECT_EQ(p.args.port.path, "/dev/parport0");
#endif
    EXPECT_EQ(p.args.command, Command::Poke);
    EXPECT_EQ(p.args.address, 0x10u);
    EXPECT_EQ(p.args.value, 0xABCDu);
    // The width is kept as a power of two of bytes: 0 for 8 bits, 1 for 16 and 2 for 32, which is
    // 1 << 2 = 4 bytes.
    EXPECT_EQ(p.args.width, 2);
  }
  {
    const Parsed p = ParseArgs(Split("pulse 1"));
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.args.command, Command::Pulse);
    EXPECT_EQ(p.args.line, 1);
  }
  EXPECT_EQ(ParseArgs(Split("exec 0x100000")).args.command, Command::Exec);
  EXPECT_EQ(ParseArgs(Split("lines")).args.command, Command::Lines);
}

TEST(ParseArgs, WidthDefaultsToSixteenAndTakesOnlyEightSixteenThirtyTwo) {
  struct Case {
    const char* line;
    int width;  // -1: refused
  };
  // Widths are decimal, unlike addresses: 0x10 is refused although it equals 16. The option may
  // stand before or after the address, with its value after a space or an equals sign, and both
  // forms without a value are errors.
  const Case cases[] = {
      {"peek 0", 1},
      {"peek 0 --width 8", 0},
      {"peek 0 --width 16", 1},
      {"peek 0 --width 32", 2},
      {"peek --width 32 0", 2},
      {"peek 0 --width=8", 0},
      {"peek 0 --width 64", -1},
      {"peek 0 --width 0x10", -1},
      {"peek 0 --width", -1},
      {"peek 0 --width=", -1},
  };
  for (const Case& c : cases) {
    const Parsed p = ParseArgs(Split(c.line));
    if (c.width < 0) {
      EXPECT_NE(p.error, "") << c.line;
    } else {
      EXPECT_EQ(p.error, "") << c.line;
      EXPECT_EQ(p.args.width, c.width) << c.line;
    }
  }
}

TEST(ParseArgs, RefusesBadCommandLines) {
  // The lines fail for different reasons: no command, too few or too many arguments, a number that
  // is not hexadecimal or needs more than 32 bits, an unknown option, an option the command does
  // not have, or a value given to a flag. The line of pulse is the single digit 0 or 1, so 00 is
  // refused too. --sim-image selects the simulated console by itself, which is why it clashes with
  // --port just as --sim does.
  const char* const lines[] = {
      "",
      "--sim",
      "frobnicate",
      "dump 0 ff",
      "dump 0 ff out.bin extra",
      "dump 0 fg out.bin",
      "dump x 10 out.bin",
      "upload 100000",
      "upload 1000000000 f.bin",
      "exec",
      "exec 0x",
      "poke 10",
      "poke 10 123456789",
      "peek",
      "lines now",
      "pulse 2",
      "pulse",
      "pulse 00",
      "peek 0 --bogus",
      "-x peek 0",
      "--port",
      "--port /dev/parport0 --sim peek 0",
      "dump 0 ff out.bin --width 8",
      "exec 0 --width 16",
      "exec 0 --verify",
      "--sim=1 peek 0",
      "--port /dev/parport0 --sim-image m.bin peek 0",
      "--sim-image",
  };
  // Any message will do here; the tests below pin the wording where it matters.
  for (const char* line : lines) EXPECT_NE(ParseArgs(Split(line)).error, "") << '"' << line << '"';
}

TEST(ParseArgs, WordsThatLookLikeSlipsAreRefusedUnlessMeant) {
  struct Case {
    const char* line;
    const char* error;  // the start of the message; empty: accepted
  };
  // Counts are hexadecimal and the end is start + count - 1. For wram+fff0 and 20 that is 10FFF0 +
  // 20 - 1 = 11000F, past the region's last address 10FFFF; with a count of 10 it is 10FFFF
  // exactly and passes. A leading ./ turns a word that reads as an address, or a lone dash, into a
  // file name.
  const Case cases[] = {
      // dump REGION FILE with the file forgotten: the address is no file name.
      {"dump wram 1000ff", "dump wram 1000ff: the FILE is missing (1000ff reads as an address"},
      {"dump wram wram+10", "dump wram wram+10: the FILE is missing"},
      {"dump bios 0x10", "dump bios 0x10: the FILE is missing"},
      {"dump wram ./1000ff", ""},
      {"dump wram -", "dump writes a file, not -"},
      {"dump 0 ff -", "dump writes a file, not -"},
      {"dump 0 ff ./-", ""},
      {"dump wram wram.bin", ""},
      // From a region's name past its end: refused without --force.
      {"read wram+fff0 20",
       "the range 0010FFF0-0011000F runs past the end of wram (100000-10FFFF)"},
      {"watch prom2+ffff0 20", "the range 002FFFF0-0030000F runs past the end of prom2"},
      {"dump wram+fff0 110000 f.bin", "the range 0010FFF0-00110000 runs past the end of wram"},
      {"dump wram 10ffff f.bin", ""},
      {"read wram+fff0 10", ""},
      {"read wram+fff0 20 --force", ""},
      {"--force dump wram+fff0 110000 f.bin", ""},
      // A plain number says nothing of regions.
      {"read 10fff0 20", ""},
      {"-q peek 0", ""},
  };
  for (const Case& c : cases) {
    const Parsed p = ParseArgs(Split(c.line));
    // rfind from position 0 can match only at the start, so this tests a prefix. An empty prefix
    // matches every message, hence the separate check below for the accepted lines.
    EXPECT_EQ(p.error.rfind(c.error, 0), 0u) << c.line << ": " << p.error;
    if (*c.error == '\0') {
      EXPECT_EQ(p.error, "") << c.line;
    }
    // A wrong value is no wrong shape: the help of the command, not the whole usage.
    EXPECT_FALSE(p.usage) << c.line;
  }
  EXPECT_TRUE(ParseArgs(Split("-q peek 0")).args.quiet);
  // An empty word counts as no file name. It is passed in a vector because Split would drop it.
  EXPECT_EQ(ParseArgs({"--trace", "", "peek", "0"}).error, "--trace needs a file");
  EXPECT_NE(ParseArgs({"peek", "0", "--trace="}).error, "");
}

// The words left over are listed as typed, and the message has one wording for a single word and
// another for several. An unknown command is reported by its name, without a complaint about the
// words after it.
TEST(ParseArgs, ExtraArgumentsAreNamedInTheOrderGiven) {
  const Parsed p = ParseArgs(Split("peek 100000 a b c"));
  EXPECT_EQ(p.error, "arguments too many: a b c");
  // Too many arguments is a wrong shape, so the whole usage is asked for, unlike the wrong values
  // in the test above.
  EXPECT_TRUE(p.usage);
  EXPECT_EQ(ParseArgs(Split("exec 0 1")).error, "an argument too many: 1");
  EXPECT_EQ(ParseArgs(Split("frobnicate 1 2")).error, "unknown command frobnicate");
  EXPECT_EQ(ParseArgs(Split("--bogus lines")).error, "unknown option --bogus");
}

TEST(ParseArgs, HelpWinsOverEverythingElse) {
  // The last line has an unknown command and an unknown option, and neither may turn the request
  // for help into an error.
  for (const char* line : {"--help", "-h", "peek 0 --help", "--help frobnicate --bogus"}) {
    const Parsed p = ParseArgs(Split(line));
    EXPECT_TRUE(p.args.help) << line;
    EXPECT_EQ(p.error, "") << line;
  }
}

TEST(ParseArgs, DoubleDashEndsTheOptionsAndWordsAfterTheCommandAreItsArguments) {
  struct Case {
    const char* line;
    Command command;
    const char* file;
  };
  const Case cases[] = {
      {"upload 100000 -- -x", Command::Upload, "-x"},
      {"dump 0 ff -- --help", Command::Dump, "--help"},
      {"upload -- 100000 --verify", Command::Upload, "--verify"},
      // A file named as a command is still a file.
      {"dump 0 ff lines", Command::Dump, "lines"},
      {"upload 0 peek", Command::Upload, "peek"},
  };
  for (const Case& c : cases) {
    const Parsed p = ParseArgs(Split(c.line));
    ASSERT_EQ(p.error, "") << c.line;
    EXPECT_FALSE(p.args.help) << c.line;
    // The word --verify was taken as a file name, so the flag of that name must stay off; the same
    // goes for --help above.
    EXPECT_FALSE(p.args.verify) << c.line;
    EXPECT_EQ(p.args.command, c.command) << c.line;
    EXPECT_EQ(p.args.file, c.file) << c.line;
  }
  // Global options may come after the command.
  const Parsed p = ParseArgs(Split("peek 0 --sim --quiet"));
  ASSERT_EQ(p.error, "");
  EXPECT_TRUE(p.args.sim);
  EXPECT_TRUE(p.args.quiet);
  // No --sim on this line: naming an image is enough to choose the simulated console.
  const Parsed image = ParseArgs(Split("read wram 10 --sim-image m.bin"));
  ASSERT_EQ(image.error, "");
  EXPECT_TRUE(image.args.sim);
  EXPECT_EQ(image.args.simImage, "m.bin");
}

TEST(ParseArgs, APokeValueWiderThanItsWidthIsRefusedNotCut) {
  struct Case {
    const char* line;
    bool ok;
  };
  // The value decides, not the digits typed: 0x000000FF is 255 and fits 8 bits, while 100 is 256
  // and needs a ninth. Without --width the limit is 16 bits, so FFFF passes and 10000 does not.
  // Cutting 12345678 to 16 bits would write 5678, a value nobody asked for.
  const Case cases[] = {
      {"poke 0 FF --width 8", true},
      {"poke 0 100 --width 8", false},
      {"poke 0 0x000000FF --width 8", true},
      {"poke 1 FFFF --width 8", false},
      {"poke 0 FFFF", true},
      {"poke 0 10000", false},
      {"poke 0 FFFF --width 16", true},
      {"poke 0 12345678 --width 16", false},
      {"poke 0 FFFFFFFF --width 32", true},
      {"poke 0 0 --width 8", true},
  };
  for (const Case& c : cases) {
    const Parsed p = ParseArgs(Split(c.line));
    if (c.ok) {
      EXPECT_EQ(p.error, "") << c.line;
    } else {
      // The reason is checked as well, so a line refused for something else, such as its address,
      // does not pass for a width check.
      EXPECT_NE(p.error.find("wider than"), std::string::npos) << c.line << ": " << p.error;
    }
  }
}

TEST(ParseArgs, ANegativeNumberIsNotAHexadecimalNumber) {
  // These words begin with a dash as options do, but the message has to speak of the number, not
  // of an unknown option.
  for (const char* line : {"peek -1", "poke 10 -5", "dump -10 ff out.bin", "exec -0x10"}) {
    const Parsed p = ParseArgs(Split(line));
    EXPECT_NE(p.error.find("not a hexadecimal number"), std::string::npos)
        << line << ": " << p.error;
  }
}

TEST(ParseArgs, VersionAndHelpLeaveTheirTextToPrint) {
  const Parsed version = ParseArgs(Split("--version"));
  EXPECT_TRUE(version.args.version);
  EXPECT_EQ(version.error, "");
  // The neighbouring literals are joined at compile time, so KORVANE_VERSION has to be defined as
  // a string literal. The line break belongs to the text: the caller prints it as it is.
  EXPECT_EQ(version.text, "korvane-cli " KORVANE_VERSION "\n");

  EXPECT_EQ(ParseArgs(Split("--help")).text, Help());
  // A command's help is that command's alone.
  const Parsed peek = ParseArgs(Split("peek --help"));
  EXPECT_TRUE(peek.args.help);
  EXPECT_NE(peek.text.find("korvane-cli peek"), std::string::npos) << peek.text;
  // The name of another command serves as the sign that the general help was not returned.
  EXPECT_EQ(peek.text.find("upload"), std::string::npos) << peek.text;
}

TEST(ParseArgs, RangesFromAnAddressAndACountOrARegionsName) {
  struct Case {
    const char* line;
    Command command;
    uint32_t start, end;
    int width;
    const char* file;
  };
  // A count gives an end of start + count - 1: wram and 40 end at 100000 + 40 - 1 = 10003F, and a
  // count of 1 ends where it starts. A region's name without a count stands for the whole region.
  // FFFFFFFE with 2 ends on the last 32-bit address, the furthest a range can reach. In these rows
  // read and watch default to bytes, width 0, where dump shows 1.
  const Case cases[] = {
      {"dump bios bios.bin", Command::Dump, 0xC00000, 0xC1FFFF, 1, "bios.bin"},
      {"dump wram wram+ff w.bin", Command::Dump, 0x100000, 0x1000FF, 1, "w.bin"},
      {"read wram 40", Command::Read, 0x100000, 0x10003F, 0, ""},
      {"read palette", Command::Read, 0x400000, 0x401FFF, 0, ""},
      {"read sram+10 10 --width 32", Command::Read, 0xD00010, 0xD0001F, 2, ""},
      {"read FFFFFFFE 2 --width 16", Command::Read, 0xFFFFFFFE, 0xFFFFFFFF, 1, ""},
      {"watch 100000 1", Command::Watch, 0x100000, 0x100000, 0, ""},
  };
  for (const Case& c : cases) {
    const Parsed p = ParseArgs(Split(c.line));
    ASSERT_EQ(p.error, "") << c.line;
    EXPECT_EQ(p.args.command, c.command) << c.line;
    EXPECT_EQ(p.args.address, c.start) << c.line;
    EXPECT_EQ(p.args.end, c.end) << c.line;
    EXPECT_EQ(p.args.width, c.width) << c.line;
    EXPECT_EQ(p.args.file, c.file) << c.line;
  }
  // The interval is in decimal milliseconds: 1000 stays 1000, although the address and count
  // beside it are hexadecimal.
  EXPECT_EQ(ParseArgs(Split("watch 0 10")).args.intervalMs, 200u);
  EXPECT_EQ(ParseArgs(Split("watch 0 10 --interval 1000")).args.intervalMs, 1000u);
  EXPECT_EQ(ParseArgs(Split("regions")).args.command, Command::Regions);

  // The near misses of the table above. FFFFFFFF with a count of 2 would end at 100000000, which
  // wraps to 0 in 32 bits and would put the end below the start. At width 16 a count of 3 leaves
  // one byte over, and at width 32 a count of 6 leaves two.
  for (const char* line : {
           "read 100000",            // a count is needed without a region
           "read wram+10",           // and with an offset
           "read 0 0",               //
           "read 0 3 --width 16",    // whole values only
           "read 0 6 --width 32",    //
           "read FFFFFFFF 2",        // past the end of the address space
           "read 0 10 extra",        //
           "dump nosuch f.bin",      //
           "dump bios",              //
           "watch 0 10 --interval",  //
           "watch 0 10 --interval 0x10",
           "watch 0 10 --interval -5",
           "read 0 10 --interval 5",  // only watch has one
           "regions all",
       })
    EXPECT_NE(ParseArgs(Split(line)).error, "") << '"' << line << '"';
}

TEST(Help, NamesEveryCommandOptionAndExitStatus) {
  const std::string help = Help();
  for (const char* word :
       {"dump",   "upload", "exec",    "poke",    "peek",     "lines",     "pulse",
        "--port", "--sim",  "--quiet", "--width", "--verify", "--version", "--help",
        "START",  "END",    "FILE",    "ADDRESS", "VALUE",    "LINE"})
    EXPECT_NE(help.find(word), std::string::npos) << word;
  // The line break, the indent and the space after the number tie each status to the start of a
  // row, so the 4 in 64 does not count as status 4.
  for (const char* status :
       {"\n  0 ", "\n  1 ", "\n  2 ", "\n  3 ", "\n  4 ", "\n  64 ", "\n  69 "})
    EXPECT_NE(help.find(status), std::string::npos) << status;
  // The names come from the region table itself, so a region added there needs its row in the help
  // for this to pass. The space after the name keeps a longer name from standing in for a shorter
  // one.
  for (const Region& r : Regions())
    EXPECT_NE(help.find(std::string("\n") + r.name + " "), std::string::npos) << r.name;
}

TEST(ParseArgs, SimFaultsAreAListForTheSimulatedConsole) {
  using Kind = SimFault::Kind;
  // The two literals join without a space, since Split would otherwise cut the list in two at
  // pull.
  const Parsed all = ParseArgs(
      Split("--sim --sim-faults stall:3,parity:2,crc,glitch:handshake:2,glitch:data:1,slow:10,"
            "pull,flicker,random:9:0.25:0.5 peek 100000"));
  ASSERT_EQ(all.error, "");
  SimFault glitchHandshake{Kind::Glitch, 2};
  glitchHandshake.handshake = true;
  SimFault random{Kind::Random};
  random.seed = 9;
  random.flip = 0.25;
  random.drop = 0.5;
  // Both order and content count: the vectors are compared item by item, and SimFault's equality
  // covers every field, including those left at their defaults. The probabilities 0.25 and 0.5 are
  // exact in binary, so comparing them with == holds.
  EXPECT_EQ(all.args.simFaults, (std::vector<SimFault>{{Kind::Stall, 3},
                                                       {Kind::Parity, 2},
                                                       {Kind::Crc},
                                                       glitchHandshake,
                                                       {Kind::Glitch, 1},
                                                       {Kind::Slow, 10},
                                                       {Kind::Pull},
                                                       {Kind::Flicker},
                                                       random}));
  EXPECT_EQ(all.args.command, Command::Peek);

  struct Case {
    const char* list;
    const char* error;
  };
  // Each message quotes the faulty item alone and then the reason. Reads of a glitch stop at 255
  // because the cable keeps their number in eight bits, and 0 would show no glitch at all. A
  // probability may not carry a sign, so -0 is refused although it equals 0. A comma at the end
  // leaves an empty item, just as two in a row do.
  const Case malformed[] = {
      {"stall", "--sim-faults: 'stall': needs one decimal number"},
      {"stall:", "--sim-faults: 'stall:': needs one decimal number"},
      {"stall:-1", "--sim-faults: 'stall:-1': needs one decimal number"},
      {"parity:0x2", "--sim-faults: 'parity:0x2': needs one decimal number"},
      {"slow:5:5", "--sim-faults: 'slow:5:5': needs one decimal number"},
      {"crc:1", "--sim-faults: 'crc:1': takes no value"},
      {"glitch:data",
       "--sim-faults: 'glitch:data': needs data or handshake, and the number of reads"},
      {"glitch:both:2",
       "--sim-faults: 'glitch:both:2': needs data or handshake, and the number of reads"},
      {"glitch:data:0", "--sim-faults: 'glitch:data:0': the number of reads is 1 to 255"},
      {"glitch:data:256", "--sim-faults: 'glitch:data:256': the number of reads is 1 to 255"},
      {"random:1:0.5", "--sim-faults: 'random:1:0.5': needs a decimal seed and two probabilities"},
      {"random:x:0:0", "--sim-faults: 'random:x:0:0': needs a decimal seed and two probabilities"},
      {"random:1:1.5:0",
       "--sim-faults: 'random:1:1.5:0': the probabilities are decimals from 0 to 1"},
      {"random:1:0:-0",
       "--sim-faults: 'random:1:0:-0': the probabilities are decimals from 0 to 1"},
      {"crc,,pull", "--sim-faults: '': an empty fault"},
      {"crc,", "--sim-faults: '': an empty fault"},
      {"bogus", "--sim-faults: 'bogus': no such fault"},
  };
  for (const Case& c : malformed) {
    SCOPED_TRACE(c.list);
    const Parsed p = ParseArgs({"--sim", "--sim-faults", c.list, "peek", "100000"});
    EXPECT_EQ(p.error, c.error);
    // A bad item drops the whole list: in crc,,pull the first fault is well formed, yet it must
    // not be left behind.
    EXPECT_TRUE(p.args.simFaults.empty());
  }
  // An empty list has a message of its own, different from that of an empty item between commas.
  EXPECT_EQ(ParseArgs({"--sim", "--sim-faults", "", "peek", "0"}).error,
            "--sim-faults: '': no fault given");
  EXPECT_EQ(ParseArgs(Split("--sim-faults crc peek 100000")).error, "--sim-faults needs --sim");
  // The port's name is one this platform takes, so what is refused is the fault list without --sim
  // and not the port.
  EXPECT_EQ(
      ParseArgs(Split(std::string("--port ") + kOtherPort + " --sim-faults crc peek 100000")).error,
      "--sim-faults needs --sim");
}

}  // namespace
}  // namespace korvane::cli

namespace korvane::cli {
namespace {

TEST(ParseArgs, GdbserverListensOnLoopbackUnlessToldAndTakesAMap) {
  struct Case {
    const char* line;
    std::string error;  // a part of it; empty: parsed
    std::string host;
    uint16_t port;
    bool persist, mapAll;
  };
  // An empty host before the colon means loopback, and port 0 is accepted and kept as 0. An IPv6
  // address needs brackets, which are stripped from the host; without them ::1:80 does not show
  // where the address ends. 65535 is the last port, and 65536 cut to 16 bits would turn into 0.
  // --map regions spells out the default, so mapAll stays false.
  const Case cases[] = {
      {"--sim gdbserver", "", "127.0.0.1", 2159, false, false},
      {"gdbserver --listen :0 --persist", "", "127.0.0.1", 0, true, false},
      {"gdbserver --listen 0.0.0.0:3000 --map all", "", "0.0.0.0", 3000, false, true},
      {"gdbserver --listen [::1]:65535 --map regions", "", "::1", 65535, false, false},
      {"gdbserver --listen localhost:2345", "", "localhost", 2345, false, false},
      {"gdbserver --listen 2345", "--listen takes HOST:PORT", "", 0, false, false},
      {"gdbserver --listen :65536", "--listen takes HOST:PORT", "", 0, false, false},
      {"gdbserver --listen ::1:80", "--listen takes HOST:PORT", "", 0, false, false},
      {"gdbserver --listen host:x1", "--listen takes HOST:PORT", "", 0, false, false},
      {"gdbserver --map some", "--map must be regions or all", "", 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const Parsed p = ParseArgs(Split(c.line));
    if (!c.error.empty()) {
      EXPECT_NE(p.error.find(c.error), std::string::npos) << p.error;
      // The remaining fields of a refused row are fillers and are not compared.
      continue;
    }
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.args.command, Command::GdbServer);
    EXPECT_EQ(p.args.listenHost, c.host);
    EXPECT_EQ(p.args.listenPort, c.port);
    EXPECT_EQ(p.args.persist, c.persist);
    EXPECT_EQ(p.args.mapAll, c.mapAll);
  }
  // The help spells out the default host and port as text, so a change of either has to be made
  // there as well as in the first row above.
  EXPECT_NE(Help().find("default 127.0.0.1:2159"), std::string::npos);
}

// Every command is whole in its row and runs one way, so that none is left half-added.
TEST(CommandRows, EachCommandIsWholeAndRunsOneWay) {
  for (const CommandRow& row : Commands()) {
    // Names the row in any failure below, including a row whose name is missing.
    SCOPED_TRACE(row.name ? row.name : "(no name)");
    // Asserted rather than expected: a row without a name ends the test before its other fields
    // are looked at.
    ASSERT_NE(row.name, nullptr);
    EXPECT_NE(row.forms[0].synopsis, nullptr);
    EXPECT_NE(row.declare, nullptr);
    EXPECT_NE(row.convert, nullptr);
    // Each comparison adds 1 for a handler that is set, so the sum must be exactly 1: with 0 the
    // command could not run, and with 2 it would be unclear which handler applies.
    EXPECT_EQ((row.alone != nullptr) + (row.onPort != nullptr) + (row.onLink != nullptr), 1);
    // Addresses are compared, not contents: the lookup must return this very row. Two rows with
    // the same command value would fail here for at least one of them, and so would a table copied
    // on each call.
    EXPECT_EQ(&RowOf(row.command), &row);
  }
}

}  // namespace
}  // namespace korvane::cli
