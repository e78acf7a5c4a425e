// Prints the cable's wiring, from the one table the programs use (platform/CablePins.h), in
// the form each document needs: a Markdown table (README.md), a plain-text one (INSTALL.txt,
// README.txt), a roff one (the manual pages) or an SVG picture of the D-25 connector. The
// documents hold copies; tests/doc checks that they are still what this prints.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "platform/CablePins.h"

namespace {

using korvane::CablePin;
using korvane::kCablePins;

const char* Or(const char* text, const char* otherwise) {
  return *text != '\0' ? text : otherwise;
}

void Markdown() {
  std::puts("| cable line | D-25 pin | port signal | driven by | the program sees it as |");
  std::puts("| --- | --- | --- | --- | --- |");
  for (const CablePin& p : kCablePins)
    std::printf("| %s | %s | %s | %s | %s |\n", p.line, p.pins, p.signal, Or(p.from, "-"),
                Or(p.bit, "-"));
}

void Text() {
  std::printf("  %-13s %-9s %-12s %-10s %s\n", "cable line", "D-25 pin", "port signal", "driven by",
              "seen as");
  for (const CablePin& p : kCablePins)
    std::printf("  %-13s %-9s %-12s %-10s %s\n", p.line, p.pins, p.signal, Or(p.from, "-"),
                Or(p.bit, "-"));
}

// The plain-text table in a no-fill block, its hyphens as roff's minus signs, so that the
// page needs no table preprocessor.
void Roff() {
  std::puts(".nf");
  char line[160];
  auto row = [&](const char* a, const char* b, const char* c, const char* d, const char* e) {
    std::snprintf(line, sizeof line, "%-13s %-9s %-12s %-10s %s", a, b, c, d, e);
    std::string out;
    for (const char* q = line; *q != '\0'; ++q)
      out += *q == '-' ? std::string("\\-") : std::string(1, *q);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    std::puts(out.c_str());
  };
  row("cable line", "D-25 pin", "port signal", "driven by", "seen as");
  for (const CablePin& p : kCablePins)
    row(p.line, p.pins, p.signal, Or(p.from, "-"), Or(p.bit, "-"));
  std::puts(".fi");
}

// The connector as one looks at the PC's socket: pins 13 to 1 on the upper row, 25 to 14 on
// the lower, with the cable's wires drawn from their pins to their names.
void Svg() {
  const int pitch = 28, top = 60, bottom = 98, left = 40, right = left + 12 * pitch;
  auto x = [&](int pin) {
    return pin <= 13 ? right - (pin - 1) * pitch : right - (pin - 14) * pitch - pitch / 2;
  };
  auto y = [&](int pin) { return pin <= 13 ? top : bottom; };
  auto used = [](int pin) -> const CablePin* {
    for (const CablePin& p : kCablePins) {
      int first = 0, last = 0;
      if (std::sscanf(p.pins, "%d-%d", &first, &last) < 2) last = first;
      if (pin >= first && pin <= last) return &p;
    }
    return nullptr;
  };
  std::puts(R"(<?xml version="1.0" encoding="UTF-8"?>)");
  std::puts(
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="760" height="300" viewBox="0 0 760 300" font-family="DejaVu Sans, sans-serif" font-size="12">)");
  std::puts(R"(  <title>The Korvane cable on the PC's D-25 parallel-port socket</title>)");
  std::puts(R"(  <rect width="760" height="300" fill="white"/>)");
  std::printf(
      R"(  <path d="M %d %d L %d %d L %d %d L %d %d Z" fill="#eeeeee" stroke="black" stroke-width="2"/>)"
      "\n",
      left - 22, top - 22, right + 22, top - 22, right + 8, bottom + 22, left - 8, bottom + 22);
  std::puts(R"(  <text x="20" y="22">PC socket (female), seen from the back panel</text>)");
  for (int pin = 1; pin <= 25; ++pin) {
    const CablePin* p = used(pin);
    const char* fill =
        p == nullptr ? "white" : (std::strcmp(p->line, "ground") == 0 ? "#555555" : "#d03030");
    std::printf(R"(  <circle cx="%d" cy="%d" r="8" fill="%s" stroke="black"/>)"
                "\n",
                x(pin), y(pin), fill);
    std::printf(R"(  <text x="%d" y="%d" text-anchor="middle" font-size="9">%d</text>)"
                "\n",
                x(pin), pin <= 13 ? y(pin) - 12 : y(pin) + 20, pin);
  }
  // The names, to the right below the connector, each tied to its pin (ground to the first
  // of its pins). The pin furthest right takes the top row, so that no two wires cross.
  const CablePin* order[std::size(kCablePins)];
  int count = 0;
  for (const CablePin& p : kCablePins) order[count++] = &p;
  auto firstPin = [](const CablePin* p) {
    int pin = 0;
    std::sscanf(p->pins, "%d", &pin);
    return pin;
  };
  std::sort(order, order + count,
            [&](const CablePin* a, const CablePin* b) { return x(firstPin(a)) > x(firstPin(b)); });
  for (int row = 0; row < count; ++row) {
    const CablePin& p = *order[row];
    const int pin = firstPin(&p);
    const int ty = 160 + row * 26;
    const int tx = 430;
    std::printf(R"(  <polyline points="%d,%d %d,%d %d,%d" fill="none" stroke="#888888"/>)"
                "\n",
                x(pin), y(pin) + 8, x(pin), ty - 4, tx - 6, ty - 4);
    std::printf(R"(  <text x="%d" y="%d">%s: pin%s %s (%s)%s%s</text>)"
                "\n",
                tx, ty, p.line, std::strchr(p.pins, '-') != nullptr ? "s" : "", p.pins, p.signal,
                *p.from != '\0' ? ", from the " : "", p.from);
  }
  std::puts("</svg>");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string form = argc > 1 ? argv[1] : "";
  if (form == "md")
    Markdown();
  else if (form == "txt")
    Text();
  else if (form == "roff")
    Roff();
  else if (form == "svg")
    Svg();
  else {
    std::fputs("usage: korvane_cable_doc md|txt|roff|svg\n", stderr);
    return 64;
  }
  return std::fflush(stdout) == 0 ? 0 : 74;
}
