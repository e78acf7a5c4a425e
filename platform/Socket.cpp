/*
 * Gives Winsock and POSIX sockets one interface: the two halves of the conditional block define
 * the same helper names over each system's calls, so the methods after it are mostly written once.
 * A Listener turns a host and port into a bound socket, WaitReadable tells when that socket or a
 * connection has something pending, and Accept hands out a Socket that owns its handle and closes
 * it on destruction. Failure texts come from the error code of the last call, which has to be read
 * before another call can replace it. On Windows a NetworkUse has to be alive around these calls.
 */
#include "platform/Socket.h"

#include <algorithm>
#include <cstring>
#include <utility>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#endif

namespace korvane::net {

namespace {

// How long a send may wait for a client that reads nothing before the stub drops it.
constexpr int kSendTimeoutSeconds = 10;

#ifdef _WIN32
using Native = SOCKET;
using Length = int;
constexpr int kNoSignal = 0;
int LastError() {
  return WSAGetLastError();
}
std::string ErrorText(int code) {
  char* text = nullptr;
  FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string s = text != nullptr ? text : "error " + std::to_string(code);
  // FORMAT_MESSAGE_ALLOCATE_BUFFER made the system allocate the text, so it is given back with
  // LocalFree once s holds a copy.
  if (text != nullptr) LocalFree(text);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == '.')) s.pop_back();
  return s;
}
bool Interrupted(int code) {
  return code == WSAEINTR;
}
void CloseNative(intptr_t handle) {
  closesocket(static_cast<Native>(handle));
}
#else
using Native = int;
using Length = socklen_t;
// A client gone away must end its connection, not the program.
constexpr int kNoSignal = MSG_NOSIGNAL;
int LastError() {
  return errno;
}
std::string ErrorText(int code) {
  return std::strerror(code);
}
bool Interrupted(int code) {
  return code == EINTR;
}
void CloseNative(intptr_t handle) {
  ::close(static_cast<Native>(handle));
}
#endif

Native NativeOf(const Socket& s) {
  return static_cast<Native>(s.Handle());
}

std::string Describe(const sockaddr* address, Length length) {
  char host[NI_MAXHOST];
  char service[NI_MAXSERV];
  if (getnameinfo(address, length, host, sizeof host, service, sizeof service,
                  NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return "?";
  const std::string h = host;
  return (h.find(':') != std::string::npos ? "[" + h + "]" : h) + ":" + service;
}

}  // namespace

Socket::~Socket() {
  Close();
}

// The source is left invalid, so one Socket alone closes the handle.
Socket::Socket(Socket&& other) noexcept : m_handle(std::exchange(other.m_handle, kInvalid)) {}

Socket& Socket::operator=(Socket&& other) noexcept {
  // Moving onto itself would otherwise close the very handle to be kept.
  if (this != &other) {
    Close();
    m_handle = std::exchange(other.m_handle, kInvalid);
  }
  return *this;
}

void Socket::Close() {
  if (Valid()) CloseNative(m_handle);
  // Forgetting the handle makes a second Close do nothing; the system may have reused its number
  // by then.
  m_handle = kInvalid;
}

bool Socket::SendAll(std::string_view data) const {
  while (!data.empty()) {
    // The cap keeps the length within Winsock's int. 150000 bytes go out as 65536, 65536 and 18928
    // if each call takes its whole chunk.
    const int chunk = static_cast<int>(std::min<size_t>(data.size(), 1 << 16));
    const auto sent = ::send(NativeOf(*this), data.data(), chunk, kNoSignal);
    if (sent < 0 && Interrupted(LastError())) continue;
    // The send time-out set in Accept arrives here as an error too. Part of data may already have
    // gone out.
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

long Socket::Receive(char* buffer, size_t capacity) const {
  const int wanted = static_cast<int>(std::min<size_t>(capacity, 1 << 16));
  for (;;) {
    const auto got = ::recv(NativeOf(*this), buffer, wanted, 0);
    if (got < 0 && Interrupted(LastError())) continue;
    return static_cast<long>(got);
  }
}

void Socket::ShutdownSend() const {
#ifdef _WIN32
  ::shutdown(NativeOf(*this), SD_SEND);
#else
  ::shutdown(NativeOf(*this), SHUT_WR);
#endif
}

NetworkUse::NetworkUse() {
#ifdef _WIN32
  WSADATA data;
  const int code = WSAStartup(MAKEWORD(2, 2), &data);
  if (code != 0)
    m_error = "Winsock cannot be started: " + ErrorText(code);
  else
    m_started = true;
#endif
}

NetworkUse::~NetworkUse() {
#ifdef _WIN32
  if (m_started) WSACleanup();
#endif
}

bool Listener::Open(const std::string& host, uint16_t port, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int code = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); code != 0) {
#ifdef _WIN32
    error = "cannot resolve " + host + ": " + ErrorText(code);
#else
    error = "cannot resolve " + host + ": " + gai_strerror(code);
#endif
    return false;
  }
  std::string why;
  // A name may resolve to several addresses, IPv4 and IPv6. The first that can be bound and
  // listened on wins; why keeps the reason of the latest failure.
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    Socket s(static_cast<intptr_t>(::socket(a->ai_family, a->ai_socktype, a->ai_protocol)));
    if (!s.Valid()) {
      why = ErrorText(LastError());
      continue;
    }
    int on = 1;
#ifdef _WIN32
    // Winsock's SO_REUSEADDR would let another program take the port from under us.
    setsockopt(NativeOf(s), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
               sizeof on);
#else
    // A stub started again at once finds its port free, though the last connection lingers.
    setsockopt(NativeOf(s), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // A program started from this one must not inherit the socket and keep the port taken.
    fcntl(NativeOf(s), F_SETFD, FD_CLOEXEC);
#endif
    if (::bind(NativeOf(s), a->ai_addr, static_cast<Length>(a->ai_addrlen)) != 0 ||
        ::listen(NativeOf(s), 4) != 0) {
      // Fetched before continue destroys s, since closing the socket could change the error code.
      why = ErrorText(LastError());
      continue;
    }
    m_socket = std::move(s);
    break;
  }
  freeaddrinfo(found);
  if (m_socket.Valid()) return true;
  error = "cannot listen on " + (host.find(':') != std::string::npos ? "[" + host + "]" : host) +
          ":" + service + ": " + why;
  return false;
}

std::string Listener::Where() const {
  sockaddr_storage address{};
  Length length = sizeof address;
  if (getsockname(NativeOf(m_socket), reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return "?";
  return Describe(reinterpret_cast<const sockaddr*>(&address), length);
}

Socket Listener::Accept(std::string& peer) const {
  sockaddr_storage address{};
  Length length = sizeof address;
  Socket s(static_cast<intptr_t>(
      ::accept(NativeOf(m_socket), reinterpret_cast<sockaddr*>(&address), &length)));
  // On failure peer keeps whatever the caller had in it.
  if (!s.Valid()) return s;
  peer = Describe(reinterpret_cast<const sockaddr*>(&address), length);
  int on = 1;
  setsockopt(NativeOf(s), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
#ifdef _WIN32
  // Winsock takes this time-out as a number of milliseconds, here 10000, where POSIX takes a
  // timeval.
  const DWORD timeout = kSendTimeoutSeconds * 1000;
  setsockopt(NativeOf(s), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout),
             sizeof timeout);
#else
  fcntl(NativeOf(s), F_SETFD, FD_CLOEXEC);
  const timeval timeout{kSendTimeoutSeconds, 0};
  setsockopt(NativeOf(s), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
#endif
  return s;
}

bool WaitReadable(std::span<const Socket* const> sockets, uint32_t ms, std::vector<bool>& ready) {
  // Filled first, so that the early returns below leave one false entry per socket.
  ready.assign(sockets.size(), false);
  fd_set set;
  FD_ZERO(&set);
  Native highest = 0;
  for (const Socket* s : sockets) {
    // A null or invalid entry is passed over but keeps its index in ready.
    if (s == nullptr || !s->Valid()) continue;
#ifndef _WIN32
    // An fd_set has room only for descriptors below FD_SETSIZE; FD_SET on a higher one would write
    // outside it.
    if (NativeOf(*s) >= FD_SETSIZE) return false;
#endif
    FD_SET(NativeOf(*s), &set);
    highest = std::max(highest, NativeOf(*s));
  }
  // 2500 ms become 2 seconds and 500000 microseconds.
  timeval timeout{static_cast<long>(ms / 1000), static_cast<long>(ms % 1000) * 1000};
  // POSIX wants the highest descriptor plus one; Winsock ignores this argument.
  const int count = ::select(static_cast<int>(highest) + 1, &set, nullptr, nullptr, &timeout);
  // After a failed select the set cannot be relied on, so it is not read and ready stays all
  // false.
  if (count < 0) return Interrupted(LastError());
  for (size_t i = 0; i < sockets.size(); ++i)
    ready[i] =
        sockets[i] != nullptr && sockets[i]->Valid() && FD_ISSET(NativeOf(*sockets[i]), &set);
  return true;
}

}  // namespace korvane::net
