#include "cli/GdbServer.h"

#include <memory>
#include <optional>

#include "cli/CliUi.h"
#include "cli/Regions.h"
#include "cli/gdb/GdbSession.h"
#include "cli/gdb/ReadAhead.h"
#include "link/LptLink.h"
#include "platform/Signals.h"
#include "platform/Socket.h"

namespace korvane::cli {

namespace {

// How often the wait for gdb looks for Ctrl-C.
constexpr uint32_t kPollMs = 100;

// The console through the operations: each call one transaction, checked as the other
// commands check theirs.
class LinkTarget final : public gdb::GdbTarget {
 public:
  LinkTarget(Operations& ops, PortIo& port) : m_ops(ops), m_port(port) {}

  bool Read(uint32_t address, uint32_t count, std::vector<uint8_t>& out) override {
    return m_ops.Read(address, address + (count - 1), out) == Outcome::Ok;
  }
  bool Write(uint32_t address, std::span<const uint8_t> bytes) override {
    return m_ops.Write(address, std::vector<uint8_t>(bytes.begin(), bytes.end())) == Outcome::Ok;
  }
  bool Execute(uint32_t address) override { return m_ops.Execute(address) == Outcome::Ok; }
  std::string Lines() override {
    const LineLevels lines = SampleLines(m_port);
    return std::string("data-in ") + lines.dataIn + "\nhandshake-in " + lines.handshakeIn + "\n";
  }

 private:
  Operations& m_ops;
  PortIo& m_port;
};

// What gdb may touch: on the cable the named regions, never the I/O registers between
// them; on the simulated console, or with --map all, everything.
std::vector<gdb::MemoryRange> ServedMap(const Args& args) {
  if (args.sim || args.mapAll) return {{0, static_cast<uint32_t>(gdb::kAddressSpace)}};
  std::vector<gdb::MemoryRange> map;
  for (const Region& r : Regions()) map.push_back({r.start, r.end - r.start + 1});
  return map;
}

// How long a second client may take to send its first packet.
constexpr uint64_t kRefusalWaitMs = 500;

// Waits up to until (on clock) for something to read from s; false at the deadline, the
// peer's end or an error, else true with the bytes appended to got.
bool ReceiveBefore(const net::Socket& s, uint64_t until, const ProgressBar::Clock& clock,
                   std::string& got) {
  const net::Socket* one[] = {&s};
  std::vector<bool> ready;
  for (uint64_t now = clock(); now < until; now = clock()) {
    if (!net::WaitReadable(one, static_cast<uint32_t>(until - now), ready)) return false;
    if (!ready[0]) continue;
    char buffer[512];
    const long n = s.Receive(buffer, sizeof buffer);
    if (n <= 0) return false;
    got.append(buffer, static_cast<size_t>(n));
    return true;
  }
  return false;
}

// Tells a second client that another is connected, as the reply to its first packet: gdb
// then shows it ("Remote failure reply: E.korvane-cli gdbserver serves one gdb at a time").
// A client that sends none within half a second gets it all the same.
void Refuse(const net::Socket& s, const ProgressBar::Clock& clock) {
  std::string got;
  const uint64_t until = clock() + kRefusalWaitMs;
  auto packetIn = [&] {
    const size_t hash = got.find('#', got.find('$'));
    return hash != std::string::npos && got.size() >= hash + 3;
  };
  while (!packetIn() && got.size() < 4096 && ReceiveBefore(s, until, clock, got)) {
  }
  s.SendAll("+" + gdb::Frame("E.korvane-cli gdbserver serves one gdb at a time, and another "
                             "is connected"));
  s.ShutdownSend();
  // Closed once the client has read it and gone, lest the close reset the connection first.
  const uint64_t gone = clock() + 200;
  while (ReceiveBefore(s, gone, clock, got) && got.size() < 65536) {
  }
}

struct Client {
  Client(net::Socket s, gdb::GdbTarget& target, const std::vector<gdb::MemoryRange>& map)
      : socket(std::move(s)), session(target, map, RegionTable()), conversation(session) {}
  net::Socket socket;
  gdb::GdbSession session;
  gdb::Conversation conversation;
};

}  // namespace

int GdbServerCommand(const Args& args, PortIo& port, Environment& env) {
  const std::string prefix = std::string(kProgram) + ": gdbserver: ";
  const net::NetworkUse network;
  if (!network.Error().empty()) {
    env.err << prefix << network.Error() << '\n';
    return kExitPortUnusable;
  }
  net::Listener listener;
  std::string error;
  if (!listener.Open(args.listenHost, args.listenPort, error)) {
    env.err << prefix << error << '\n';
    return kExitPortUnusable;
  }

  CLptLink link(port);
  link.StopWhen(&signals::g_stopSignal);
  env.linkStarts(link);
  CliUi ui(link, env, true);
  Operations ops(link, ui);
  // The session refuses these already; the operations check again before anything is sent.
  ops.RefuseOutsideConsole(true);
  const std::vector<gdb::MemoryRange> map = ServedMap(args);
  LinkTarget console(ops, port);
  gdb::ReadAhead target(console, map, env.clock);

  env.err << prefix << "listening on " << listener.Where()
          << (args.persist ? " (Ctrl-C ends it)" : "") << std::endl;
  env.armInterrupt();
  std::unique_ptr<Client> client;
  std::vector<bool> ready;
  int status = kExitOk;
  for (;;) {
    if (env.interrupted()) {
      env.err << prefix << "stopped by Ctrl-C" << std::endl;
      break;
    }
    // SIGTERM, SIGHUP: the program ends by the signal once the console is at its start.
    if (signals::StopSignal() != 0) break;
    const net::Socket* sockets[] = {&listener.Handle(), client ? &client->socket : nullptr};
    if (!net::WaitReadable(sockets, kPollMs, ready)) {
      env.err << prefix << "waiting for gdb failed" << std::endl;
      status = kExitPortUnusable;
      break;
    }
    if (ready[0]) {
      std::string peer;
      net::Socket incoming = listener.Accept(peer);
      if (incoming.Valid() && client) {
        Refuse(incoming, env.clock);
        env.err << prefix << "refused a second connection from " << peer << std::endl;
      } else if (incoming.Valid()) {
        client = std::make_unique<Client>(std::move(incoming), target, map);
        env.err << prefix << "gdb connected from " << peer << std::endl;
      }
    }
    if (!client || !ready[1]) continue;
    char buffer[8192];
    const long got = client->socket.Receive(buffer, sizeof buffer);
    bool over = got <= 0;
    if (!over) {
      const std::string reply = client->conversation.Receive(std::string_view(buffer, got));
      over = (!reply.empty() && !client->socket.SendAll(reply)) || client->conversation.Ended();
    }
    if (!over) continue;
    env.err << prefix
            << (client->conversation.Killed()  ? "gdb killed the session"
                : client->conversation.Ended() ? "gdb detached"
                                               : "the connection to gdb ended")
            << std::endl;
    client.reset();
    if (!args.persist) break;
  }
  // The next program on the cable must find the console at its start.
  SettleAndEnd(link, env);
  return status;
}

}  // namespace korvane::cli
