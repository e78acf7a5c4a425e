#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// TCP for korvane-cli's gdbserver: a listening socket and its connections, closed when they
// go. One form for POSIX sockets, one for Winsock.
namespace korvane::net {

class Socket {
 public:
  Socket() = default;
  explicit Socket(intptr_t handle) : m_handle(handle) {}
  ~Socket();
  Socket(Socket&& other) noexcept;
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  bool Valid() const { return m_handle != kInvalid; }
  intptr_t Handle() const { return m_handle; }

  // All of data, or false: the peer is gone, or took nothing for the send time-out.
  bool SendAll(std::string_view data) const;
  // What has arrived, at most capacity bytes: the count, 0 when the peer has closed, -1 on
  // an error.
  long Receive(char* buffer, size_t capacity) const;
  // No more to send: the peer reads the end of the stream after what was sent.
  void ShutdownSend() const;

 private:
  static constexpr intptr_t kInvalid = -1;
  void Close();
  intptr_t m_handle = kInvalid;
};

// Winsock started for as long as it lives; nothing to do on POSIX.
class NetworkUse {
 public:
  NetworkUse();
  ~NetworkUse();
  NetworkUse(const NetworkUse&) = delete;
  NetworkUse& operator=(const NetworkUse&) = delete;
  // Empty when the network can be used, else why not.
  const std::string& Error() const { return m_error; }

 private:
  std::string m_error;
#ifdef _WIN32
  bool m_started = false;
#endif
};

class Listener {
 public:
  // Listens on host (a numeric address or a name) and port (0: any free one); on failure
  // error says why.
  bool Open(const std::string& host, uint16_t port, std::string& error);
  // Where it listens, as "127.0.0.1:2159" or "[::1]:2159".
  std::string Where() const;
  // The next connection (invalid when it failed), and who it comes from. Connections are
  // told to give up on a send after a while, and send small packets at once.
  Socket Accept(std::string& peer) const;
  const Socket& Handle() const { return m_socket; }

 private:
  Socket m_socket;
};

// Waits up to ms milliseconds for any of the sockets to have something to read (or a
// connection to accept); ready[i] tells which. False on an error of the wait itself (an
// interrupting signal is no error: it returns with nothing ready).
bool WaitReadable(std::span<const Socket* const> sockets, uint32_t ms, std::vector<bool>& ready);

// "HOST:PORT", "[V6]:PORT" or ":PORT"; an empty host is left empty. False when it is not
// that or PORT is no decimal number from 0 to 65535.
bool SplitHostPort(std::string_view text, std::string& host, uint16_t& port);

}  // namespace korvane::net
