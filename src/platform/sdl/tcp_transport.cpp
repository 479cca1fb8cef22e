/*
 * Carries online play's bytes over non-blocking TCP sockets, on Windows and POSIX alike.
 * connect_tcp looks the name up and returns a transport that is usually still connecting; each
 * send, receive or poll moves the attempt on, through the addresses in turn. Outgoing bytes wait
 * in one queue, which those same calls empty as the system takes them. A failure closes the
 * transport, keeps the first reason for error() and is never thrown. listen_tcp opens the
 * listening side, whose accept() hands out transports already open. Nothing here starts a thread
 * or locks, so one object must not be used from two threads at once.
 */
#include "platform/sdl/tcp_transport.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace kazum::net {
namespace {

// ---------------------------------------------------------------- the two systems' sockets

#ifdef _WIN32
using Socket = SOCKET;
const Socket kNoSocket = INVALID_SOCKET;
int last_error() { return WSAGetLastError(); }
bool would_block(int e) { return e == WSAEWOULDBLOCK; }
bool connect_pending(int e) { return e == WSAEWOULDBLOCK || e == WSAEINPROGRESS; }
bool was_reset(int e) { return e == WSAECONNRESET || e == WSAECONNABORTED; }
void close_socket(Socket s) { closesocket(s); }
bool set_nonblocking(Socket s) {
  u_long on = 1;
  return ioctlsocket(s, FIONBIO, &on) == 0;
}
void shut_writing(Socket s) { shutdown(s, SD_SEND); }
constexpr int kSendFlags = 0;
std::string error_text(int e) {
  char buf[256] = {};
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, static_cast<DWORD>(e), 0, buf, sizeof buf, nullptr);
  std::string text(buf, n);
  // The system's text ends in a full stop and a line break; both go, since the text is put at the
  // end of a one-line reason.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.'))
    text.pop_back();
  return text.empty() ? "error " + std::to_string(e) : text;
}
// Winsock is started once, on first use, and stopped at the program's end.
bool sockets_ready() {
  static const struct Winsock {
    bool ok;
    Winsock() {
      WSADATA data;
      ok = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    ~Winsock() {
      if (ok) WSACleanup();
    }
  } winsock;
  return winsock.ok;
}
#else
using Socket = int;
constexpr Socket kNoSocket = -1;
int last_error() { return errno; }
// EINTR counts as "not now": a signal during a call must not end the connection, and the next call
// tries again.
bool would_block(int e) { return e == EAGAIN || e == EWOULDBLOCK || e == EINTR; }
// A connect interrupted by a signal goes on in the background, so it is awaited like one in
// progress.
bool connect_pending(int e) { return e == EINPROGRESS || e == EINTR; }
bool was_reset(int e) { return e == ECONNRESET || e == EPIPE; }
void close_socket(Socket s) { ::close(s); }
// FD_CLOEXEC also keeps a program started from this one from inheriting the socket and holding the
// connection open.
bool set_nonblocking(Socket s) {
  const int flags = fcntl(s, F_GETFL, 0);
  return flags >= 0 && fcntl(s, F_SETFL, flags | O_NONBLOCK) == 0 &&
         fcntl(s, F_SETFD, FD_CLOEXEC) == 0;
}
void shut_writing(Socket s) { shutdown(s, SHUT_WR); }
#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL;  // a closed peer is an error to report, not a SIGPIPE
#else
constexpr int kSendFlags = 0;
#endif
std::string error_text(int e) { return std::strerror(e); }
bool sockets_ready() { return true; }
#endif

// What a wait found. All three stay false when the time ran out, and also when the wait itself
// failed or was interrupted.
struct Ready {
  bool readable = false;
  bool writable = false;
  bool failed = false;
};

// Waits at most `timeout` for the socket to be readable (or writable, when asked).
Ready wait_socket(Socket s, bool want_write, Nanos timeout) {
  // Cut to whole milliseconds: 1.9 ms waits 1 ms, and anything under 1 ms, or negative, only
  // looks. The one-hour cap, 3,600,000 ms, keeps the count within the int that poll takes.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::clamp(timeout, Nanos(0), Nanos(std::chrono::hours(1))));
  Ready r;
#ifdef _WIN32
  // select rather than WSAPoll, which misses a failed connect on older Windows.
  fd_set reads, writes, errors;
  FD_ZERO(&reads);
  FD_ZERO(&writes);
  FD_ZERO(&errors);
  FD_SET(s, &reads);
  // Windows reports a failed connect in this set, not in the writable one.
  FD_SET(s, &errors);
  if (want_write) FD_SET(s, &writes);
  // Seconds and microseconds: 2500 ms becomes 2 s and 500,000 us.
  timeval tv{static_cast<long>(ms.count() / 1000), static_cast<long>(ms.count() % 1000 * 1000)};
  if (select(0, &reads, want_write ? &writes : nullptr, &errors, &tv) > 0) {
    r.readable = FD_ISSET(s, &reads) != 0;
    r.writable = want_write && FD_ISSET(s, &writes) != 0;
    r.failed = FD_ISSET(s, &errors) != 0;
  }
#else
  pollfd p{s, static_cast<short>(POLLIN | (want_write ? POLLOUT : 0)), 0};
  if (::poll(&p, 1, static_cast<int>(ms.count())) > 0) {
    // A hang-up counts as readable, so that the caller goes on to recv, which tells how the
    // connection ended.
    r.readable = (p.revents & (POLLIN | POLLHUP)) != 0;
    r.writable = (p.revents & POLLOUT) != 0;
    r.failed = (p.revents & (POLLERR | POLLNVAL)) != 0;
  }
#endif
  return r;
}

// Small messages leave at once instead of being held back until earlier ones are acknowledged. The
// result is ignored: without the option the connection still works, only with more delay.
void set_no_delay(Socket s) {
  int on = 1;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

// "127.0.0.1:5123", "[::1]:5123"; an IPv4 address seen through an IPv6 socket as IPv4.
std::string address_text(const sockaddr* a, socklen_t length) {
  char host[NI_MAXHOST] = {};
  char port[NI_MAXSERV] = {};
  if (getnameinfo(a, length, host, sizeof host, port, sizeof port,
                  NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return "an unknown address";
  std::string h = host;
  // The prefix is 7 characters long. A dot in the text shows that an IPv4 address follows it; any
  // colon still left after this means IPv6, which needs brackets to set it apart from the port.
  if (h.rfind("::ffff:", 0) == 0 && h.find('.') != std::string::npos) h = h.substr(7);
  if (h.find(':') != std::string::npos) h = "[" + h + "]";
  return h + ":" + port;
}

// Whether a guest elsewhere on a network could reach the address: neither loopback nor IPv6
// link-local, nor unset.
bool worth_telling(const sockaddr* a) {
  if (a->sa_family == AF_INET) {
    // In host order the top byte is the address's first number, so every address that begins with
    // 127 is taken as loopback.
    const std::uint32_t v4 = ntohl(reinterpret_cast<const sockaddr_in*>(a)->sin_addr.s_addr);
    return (v4 >> 24) != 127 && v4 != 0;
  }
  if (a->sa_family == AF_INET6) {
    const in6_addr& v6 = reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr;
    return !IN6_IS_ADDR_LOOPBACK(&v6) && !IN6_IS_ADDR_LINKLOCAL(&v6) &&
           !IN6_IS_ADDR_UNSPECIFIED(&v6) && !IN6_IS_ADDR_V4MAPPED(&v6);
  }
  return false;
}

// Expects an IPv4 or IPv6 address, which worth_telling has made sure of. Empty on failure, and
// local_addresses then leaves the address out.
std::string numeric_host(const sockaddr* a) {
  const socklen_t length = a->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  char host[NI_MAXHOST] = {};
  if (getnameinfo(a, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) return "";
  return host;
}

// A copy of one looked-up address, so that it outlives the list getaddrinfo returned.
struct Address {
  sockaddr_storage storage{};
  socklen_t length = 0;
};

// ---------------------------------------------------------------- a connection

class TcpTransport : public Transport {
 public:
  // An accepted connection: open.
  TcpTransport(Socket s, std::string peer)
      : sock_(s), state_(State::kOpen), peer_(std::move(peer)) {}
  // A connection to make, to each address in turn until one answers.
  TcpTransport(std::vector<Address> to, std::string peer)
      : state_(State::kConnecting), peer_(std::move(peer)), addresses_(std::move(to)) {
    // The attempt may be over before the constructor returns: the state can already be open, or
    // closed with error() set.
    start_connect();
  }
  ~TcpTransport() override {
    if (sock_ != kNoSocket) close_socket(sock_);
  }
  TcpTransport(const TcpTransport&) = delete;
  TcpTransport& operator=(const TcpTransport&) = delete;

  State state() const override { return state_; }

  // True means the bytes were queued, not that they arrived. While connecting they stay in the
  // queue until opened() sends them. Going over the limit ends the connection, since dropping a
  // part would leave a gap in the stream.
  bool send(std::string_view bytes) override {
    advance();
    if (state_ == State::kClosed) return false;
    if (out_.size() + bytes.size() > kMaxQueued) {
      fail("the other side takes nothing of what is sent");
      return false;
    }
    out_ += bytes;
    if (state_ == State::kOpen) flush();
    return state_ != State::kClosed;
  }

  // Appends to `out` and can return false with bytes added: when data and the end arrive together,
  // the caller should use `out` before it acts on the result. Queued output is flushed first, so a
  // side that only receives still gets its bytes away.
  bool receive(std::string& out) override {
    advance();
    if (state_ != State::kOpen) return state_ != State::kClosed;
    flush();
    char buf[4096];
    // Bounds one call, so that a fast sender cannot hold the caller here. The limit is checked
    // before each read, so 65,535 bytes so far still allow another 4096, 69,631 at most.
    for (std::size_t got = 0; got < kMaxPerReceive && state_ == State::kOpen;) {
      const auto n = recv(sock_, buf, static_cast<int>(sizeof buf), 0);
      if (n > 0) {
        out.append(buf, static_cast<std::size_t>(n));
        got += static_cast<std::size_t>(n);
      } else if (n == 0) {
        end("the other side closed the connection");
      } else if (const int e = last_error(); !would_block(e)) {
        broke(e);
      } else {
        break;
      }
    }
    return state_ != State::kClosed;
  }

  // True means there is something to look at: while connecting, that the attempt is settled either
  // way; once open, bytes, an end or an error. A closed transport answers at once, so no caller
  // waits on it in vain. False can come before the timeout, when the wait ended only to flush or
  // to move to the next address.
  bool poll(Nanos timeout) override {
    if (state_ == State::kClosed || sock_ == kNoSocket) return true;
    // Writability is asked for only with something to send: an idle open socket is nearly always
    // writable and would end every wait at once.
    const Ready r = wait_socket(sock_, state_ == State::kConnecting || !out_.empty(), timeout);
    if (state_ == State::kConnecting) {
      if (r.writable || r.failed) check_connect();
      return state_ != State::kConnecting;
    }
    if (r.writable) flush();
    return r.readable || r.failed || state_ == State::kClosed;
  }

  void close() override {
    if (state_ == State::kClosed) return;
    if (state_ == State::kOpen) {
      flush();
      // What the other side sent and this side never read would make the system answer the
      // close with a reset, which can overtake the bye just sent.
      char buf[4096];
      // Reads at most 16 times 4096 bytes, 64 KiB, and stops sooner when nothing waits, so closing
      // cannot be drawn out by a side that keeps sending.
      for (int i = 0; i < 16 && recv(sock_, buf, static_cast<int>(sizeof buf), 0) > 0; ++i) {
      }
      shut_writing(sock_);
    }
    end("this side closed the connection");
  }

  const std::string& error() const override { return error_; }
  std::string peer() const override { return peer_; }
  // -1 while connecting, when the socket may still be replaced by one for the next address, and
  // after the end.
  std::intptr_t wait_handle() const override {
    return state_ == State::kOpen && sock_ != kNoSocket ? static_cast<std::intptr_t>(sock_) : -1;
  }

 private:
  static constexpr std::size_t kMaxQueued = std::size_t{4} << 20;
  static constexpr std::size_t kMaxPerReceive = std::size_t{64} << 10;

  // Looks without waiting, so a connection gets made even if its owner never calls poll(). While
  // the state is kConnecting, sock_ is a real socket: start_connect leaves that state when it has
  // none.
  void advance() {
    if (state_ == State::kConnecting) {
      const Ready r = wait_socket(sock_, true, Nanos(0));
      if (r.writable || r.failed) check_connect();
    }
  }

  // Goes on from next_, so a call from check_connect takes up the address after the one that
  // failed. Addresses that fail at once are passed over in the loop; when none is left, the
  // message gives the last one's reason.
  void start_connect() {
    int e = 0;
    while (next_ < addresses_.size()) {
      const Address& a = addresses_[next_++];
      sock_ = socket(a.storage.ss_family, SOCK_STREAM, IPPROTO_TCP);
      if (sock_ == kNoSocket) {
        e = last_error();
        continue;
      }
      if (!set_nonblocking(sock_)) {
        e = last_error();
        drop_socket();
        continue;
      }
      set_no_delay(sock_);
      if (connect(sock_, reinterpret_cast<const sockaddr*>(&a.storage), a.length) == 0) {
        opened();
        return;
      }
      e = last_error();
      if (connect_pending(e)) return;  // check_connect sees how it went
      drop_socket();
    }
    fail("cannot connect to " + peer_ + ": " + error_text(e));
  }

  // A writable socket says only that the attempt is over; SO_ERROR says how. With two addresses, a
  // refusal by the first drops its socket and starts the second with the state still kConnecting;
  // a refusal by the second closes the transport with that reason.
  void check_connect() {
    int e = 0;
    socklen_t length = sizeof e;
    if (getsockopt(sock_, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&e), &length) != 0)
      e = last_error();
    if (e == 0) return opened();
    drop_socket();
    if (next_ < addresses_.size()) return start_connect();
    fail("cannot connect to " + peer_ + ": " + error_text(e));
  }

  void opened() {
    state_ = State::kOpen;
    flush();
  }

  // The system may take only part: of 10,000 bytes it takes 4,000, and 6,000 stay at the front for
  // the next round. When it takes no more, the rest waits for the next send, receive or poll. An
  // error empties the queue and closes the state, which ends the loop.
  void flush() {
    while (!out_.empty() && state_ == State::kOpen) {
      const auto n = ::send(sock_, out_.data(), static_cast<int>(out_.size()), kSendFlags);
      if (n > 0) {
        out_.erase(0, static_cast<std::size_t>(n));
      } else if (const int e = last_error(); !would_block(e)) {
        broke(e);
      } else {
        break;
      }
    }
  }

  // A reset is what a side that crashed, or closed with bytes unread, leaves behind.
  void broke(int e) {
    fail(was_reset(e) ? "the other side dropped the connection"
                      : "the connection broke: " + error_text(e));
  }

  // Forgetting the number matters: the destructor would otherwise close it again, when it may
  // already belong to another socket.
  void drop_socket() {
    if (sock_ != kNoSocket) close_socket(sock_);
    sock_ = kNoSocket;
  }

  // The connection ended: its socket stays (half closed) until the transport goes.
  void end(std::string why) {
    state_ = State::kClosed;
    // The first reason stands: if the flush inside close() breaks the connection, that is what
    // error() tells, not the ordinary close.
    if (error_.empty()) error_ = std::move(why);
    out_.clear();
  }
  // For a connection that is of no more use: unlike end(), it closes the socket at once, so
  // nothing still under way is waited for.
  void fail(std::string why) {
    end(std::move(why));
    drop_socket();
  }

  Socket sock_ = kNoSocket;
  State state_;
  std::string peer_;
  // Bytes accepted by send() and not yet taken by the system, oldest first.
  std::string out_;
  std::string error_;
  std::vector<Address> addresses_;
  // Index of the next address to try; those before it have been used up.
  std::size_t next_ = 0;
};

// ---------------------------------------------------------------- a listener

class TcpListener : public Listener {
 public:
  // Takes over the socket and closes it when destroyed.
  TcpListener(Socket s, std::uint16_t port) : sock_(s), port_(port) {}
  ~TcpListener() override { close_socket(sock_); }
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  std::unique_ptr<Transport> accept() override {
    // Another try follows only when a connection could not be made non-blocking. Such a socket is
    // closed, because a recv on it could stall the game.
    for (int tries = 0; tries < 8; ++tries) {
      sockaddr_storage from{};
      socklen_t length = sizeof from;
      const Socket s = ::accept(sock_, reinterpret_cast<sockaddr*>(&from), &length);
      if (s == kNoSocket) return nullptr;  // none waits (or one gave up meanwhile)
      if (!set_nonblocking(s)) {
        close_socket(s);
        continue;
      }
      set_no_delay(s);
      return std::make_unique<TcpTransport>(
          s, address_text(reinterpret_cast<const sockaddr*>(&from), length));
    }
    return nullptr;
  }

  bool poll(Nanos timeout) override { return wait_socket(sock_, false, timeout).readable; }
  std::uint16_t port() const override { return port_; }
  std::intptr_t wait_handle() const override { return static_cast<std::intptr_t>(sock_); }

 private:
  Socket sock_;
  std::uint16_t port_;
};

// Connections the system keeps waiting for the host to take in. Beyond them it drops a new one's
// first packet, and the one connecting tries again only a second later (then 3 s, 7 s...): room
// for a burst, so that a guest connecting among others that come and go is not held back.
constexpr int kBacklog = 64;

// A listening socket on one address, or the reason it cannot be had.
Socket listen_on(const sockaddr* a, socklen_t length, bool dual_stack, int& e) {
  const Socket s = socket(a->sa_family, SOCK_STREAM, IPPROTO_TCP);
  if (s == kNoSocket) {
    e = last_error();
    return kNoSocket;
  }
  int on = 1;
#ifdef _WIN32
  // Keeps another program from binding the same port while this one listens; on Windows,
  // SO_REUSEADDR would allow that instead.
  setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
#else
  // A host started again at once finds its port free, not held by the last run's connections.
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
#endif
  if (dual_stack) {
    int off = 0;
    // Has to come before bind. The default differs between systems, so it is set explicitly.
    setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&off), sizeof off);
  }
  if (bind(s, a, length) != 0 || listen(s, kBacklog) != 0 || !set_nonblocking(s)) {
    // Read before the socket is closed, as closing may overwrite the last error.
    e = last_error();
    close_socket(s);
    return kNoSocket;
  }
  return s;
}

// Asks the system rather than repeating the requested number: listening on port 0 lets it pick a
// free one, and this finds out which. 0 on failure.
std::uint16_t port_of(Socket s) {
  sockaddr_storage a{};
  socklen_t length = sizeof a;
  if (getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) != 0) return 0;
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&a)->sin6_port);
  return ntohs(reinterpret_cast<const sockaddr_in*>(&a)->sin_port);
}

}  // namespace

std::unique_ptr<Listener> listen_tcp(std::string_view address, std::uint16_t port,
                                     std::string& error) {
  const std::string where = "cannot listen on port " + std::to_string(port);
  if (!sockets_ready()) {
    error = where + ": the system's sockets cannot be started";
    return nullptr;
  }
  int e = 0;
  Socket s = kNoSocket;
  if (address.empty()) {
    // Every address: IPv6 and IPv4 on one socket where the system allows, IPv4 alone otherwise.
    sockaddr_in6 any6{};
    any6.sin6_family = AF_INET6;
    any6.sin6_addr = in6addr_any;
    any6.sin6_port = htons(port);
    s = listen_on(reinterpret_cast<const sockaddr*>(&any6), sizeof any6, true, e);
    // The second attempt overwrites `e`, so when both fail the message gives the IPv4 reason.
    if (s == kNoSocket) {
      sockaddr_in any4{};
      any4.sin_family = AF_INET;
      any4.sin_addr.s_addr = htonl(INADDR_ANY);
      any4.sin_port = htons(port);
      s = listen_on(reinterpret_cast<const sockaddr*>(&any4), sizeof any4, false, e);
    }
  } else {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // Only a numeric address is accepted, so no name lookup can delay this call; a host name ends
    // in the error below.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string host(address);
    const std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr) {
      error = where + ": \"" + host + "\" is not an address of this machine";
      return nullptr;
    }
    s = listen_on(found->ai_addr, static_cast<socklen_t>(found->ai_addrlen), false, e);
    freeaddrinfo(found);
  }
  if (s == kNoSocket) {
    error = where + ": " + error_text(e);
    return nullptr;
  }
  return std::make_unique<TcpListener>(s, port_of(s));
}

// The name lookup blocks until it has an answer; only the connecting goes on in the background.
// Null means the sockets or the lookup failed. An unreachable host shows up later, as a returned
// transport that closes with its reason in error().
std::unique_ptr<Transport> connect_tcp(const Endpoint& to, std::string& error) {
  const std::string peer =
      (to.host.find(':') != std::string::npos ? "[" + to.host + "]" : to.host) + ":" +
      std::to_string(to.port);
  if (!sockets_ready()) {
    error = "cannot connect to " + peer + ": the system's sockets cannot be started";
    return nullptr;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(to.port);
  const int rc = getaddrinfo(to.host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0 || found == nullptr) {
    error = "cannot connect to " + peer + ": the name \"" + to.host + "\" is not known";
    return nullptr;
  }
  std::vector<Address> addresses;
  // At most 8 addresses are kept, which bounds how many attempts can follow one another.
  for (const addrinfo* a = found; a != nullptr && addresses.size() < 8; a = a->ai_next) {
    Address address;
    address.length = static_cast<socklen_t>(
        std::min(static_cast<std::size_t>(a->ai_addrlen), sizeof address.storage));
    std::memcpy(&address.storage, a->ai_addr, address.length);
    addresses.push_back(address);
  }
  freeaddrinfo(found);
  return std::make_unique<TcpTransport>(std::move(addresses), peer);
}

// Lists IPv4 addresses before IPv6 ones, each once, in the order the system gave them. Empty when
// none is found or the system cannot be asked.
std::vector<std::string> local_addresses() {
  std::vector<std::string> v4, v6;
  const auto keep = [&](const sockaddr* a) {
    // An interface may be listed without an address, hence the null check. What passes is IPv4 or
    // IPv6, so the choice of list below needs only one test.
    if (a == nullptr || !worth_telling(a)) return;
    std::string host = numeric_host(a);
    std::vector<std::string>& list = a->sa_family == AF_INET ? v4 : v6;
    if (!host.empty() && std::find(list.begin(), list.end(), host) == list.end())
      list.push_back(std::move(host));
  };
#ifdef _WIN32
  // The addresses the machine's own name resolves to are those of its interfaces.
  char name[256] = {};
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (sockets_ready() && gethostname(name, sizeof name) == 0 &&
      getaddrinfo(name, nullptr, &hints, &found) == 0) {
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) keep(a->ai_addr);
    freeaddrinfo(found);
  }
#else
  ifaddrs* all = nullptr;
  if (getifaddrs(&all) == 0) {
    for (const ifaddrs* i = all; i != nullptr; i = i->ifa_next) {
      if ((i->ifa_flags & IFF_UP) != 0 && (i->ifa_flags & IFF_LOOPBACK) == 0) keep(i->ifa_addr);
    }
    freeifaddrs(all);
  }
#endif
  v4.insert(v4.end(), v6.begin(), v6.end());
  return v4;
}

}  // namespace kazum::net
