// The smallest server that speaks the framing: one thread, epoll, every
// message cut at 0x03 answered with one fixed reply. It is the yardstick the
// service's throughput is measured against (tools/loadgen against both).
//
//   epoll_baseline [--port P] [--reply TEXT]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

namespace {

// Per-connection buffers: in keeps received bytes not yet closed by a 0x03, out keeps replies the
// kernel has not taken yet.
struct Conn {
  std::string in;
  std::string out;
};

// ORs O_NONBLOCK into the flags already set instead of replacing them; true only when F_SETFL
// succeeds.
bool setNonBlocking(int fd) { return fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) == 0; }

// Writes what it can; the rest waits for EPOLLOUT. False when the peer is gone.
bool flushOut(int ep, int fd, Conn& c) {
  // A partial send erases only the bytes sent, so the next send resumes at the first unsent byte.
  while (!c.out.empty()) {
    const ssize_t n = ::send(fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
    if (n > 0) {
      c.out.erase(0, static_cast<size_t>(n));
      continue;
    }
    // Kernel buffer full: the rest stays in out and the fd also waits for EPOLLOUT, so the loop
    // returns here once it can write.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      epoll_event ev{};
      ev.events = EPOLLIN | EPOLLOUT;
      ev.data.fd = fd;
      epoll_ctl(ep, EPOLL_CTL_MOD, fd, &ev);
      return true;
    }
    // A send of zero bytes or any error other than EAGAIN ends the connection.
    return false;
  }
  // Once out is empty, interest drops back to EPOLLIN alone; level-triggered EPOLLOUT would
  // otherwise wake the loop on every pass.
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = fd;
  epoll_ctl(ep, EPOLL_CTL_MOD, fd, &ev);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int port = 3601;
  std::string reply = "DO35ECHOSV00000000127.0.0.1";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--port" && i + 1 < argc) port = std::atoi(argv[++i]);
    else if (a == "--reply" && i + 1 < argc) reply = argv[++i];
    else {
      std::fprintf(stderr, "usage: %s [--port P] [--reply TEXT]\n", argv[0]);
      return 2;
    }
  }
  // The 0x03 is added once here, so each copy appended to a connection's out is already framed.
  reply += '\x03';
  signal(SIGPIPE, SIG_IGN);

  const int lfd = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(lfd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (::bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(lfd, 512) != 0) {
    std::fprintf(stderr, "epoll_baseline: cannot listen on 127.0.0.1:%d: %s\n", port, std::strerror(errno));
    return 1;
  }
  setNonBlocking(lfd);
  const int ep = epoll_create1(0);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = lfd;
  epoll_ctl(ep, EPOLL_CTL_ADD, lfd, &ev);
  std::printf("epoll_baseline listening on 127.0.0.1:%d\n", port);
  std::fflush(stdout);

  std::unordered_map<int, Conn> conns;
  epoll_event events[256];
  char buf[65536];
  for (;;) {
    const int n = epoll_wait(ep, events, 256, -1);
    if (n < 0 && errno == EINTR) continue;
    for (int i = 0; i < n; ++i) {
      const int fd = events[i].data.fd;
      if (fd == lfd) {
        // Accepts until accept4 fails, which on the non-blocking listener includes EAGAIN, so one
        // wakeup takes every pending connection.
        for (;;) {
          const int c = ::accept4(lfd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
          if (c < 0) break;
          setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
          epoll_event cev{};
          cev.events = EPOLLIN;
          cev.data.fd = c;
          epoll_ctl(ep, EPOLL_CTL_ADD, c, &cev);
          // operator[] creates the empty Conn for the new fd.
          conns[c];
        }
        continue;
      }
      Conn& c = conns[fd];
      bool alive = true;
      if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
        // Reads until EAGAIN. A recv of 0 or an error marks the connection dead, but bytes already
        // read are still answered below.
        for (;;) {
          const ssize_t r = ::recv(fd, buf, sizeof buf, 0);
          if (r > 0) {
            c.in.append(buf, static_cast<size_t>(r));
            continue;
          }
          if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
          alive = false;  // closed or failed
          break;
        }
        // Every 0x03 yields one fixed reply, whatever came before it: in = "A\x03B\x03C" gives two
        // replies and keeps "C" for a later read.
        size_t from = 0, etx;
        while ((etx = c.in.find('\x03', from)) != std::string::npos) {
          c.out += reply;
          from = etx + 1;
        }
        c.in.erase(0, from);
      }
      // Also runs on a pure EPOLLOUT wakeup, which is how a half-sent out gets finished.
      if (alive) alive = flushOut(ep, fd, c);
      if (!alive) {
        // The entry is erased along with the fd, so a new connection that reuses the number starts
        // with empty buffers.
        epoll_ctl(ep, EPOLL_CTL_DEL, fd, nullptr);
        ::close(fd);
        conns.erase(fd);
      }
    }
  }
}
