// loadgen: N terminals on N connections, each sending M messages one after the
// other and waiting for each answer; prints messages per second and the
// latency p50/p99/max.
//
//   loadgen --port P [--host 127.0.0.1] [--password PWD] [--apid DO35]
//           [--connections N] [--messages M] [--type ECHOSV|ORDERB] [--tables T]
//
// ECHOSV: the latency of one request and its answer.
// ORDERB: each terminal posts table orders of three lines to the tables
//   T01..Tnn in turn (its own first table differs from its neighbours'). The
//   service acknowledges an ORDERB before storing it and sends nothing more
//   when it stored it, so every posting is followed by an ECHOSV: a
//   terminal's messages are handled in order, and the ECHOSV answer marks the
//   posting as stored. The latency runs from the ORDERB send to that answer;
//   a posting answered with a failure code counts as failed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "loadgen/workload.h"
#include "util/cp950.h"

namespace {

struct Options {
  std::string host = "127.0.0.1";
  int port = 3501;
  std::string password = "4729";
  std::string apid = "DO35";
  int connections = 1;
  int messages = 200;
  std::string type = "ECHOSV";
  int tables = 8;
};

class Conn {
 public:
  ~Conn() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool open(const std::string& host, int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) return false;
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    timeval tv{60, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1) return false;
    return ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  bool send(const QByteArray& msg) {
    QByteArray b = msg + '\x03';
    const char* p = b.constData();
    qsizetype left = b.size();
    while (left > 0) {
      const ssize_t n = ::send(fd_, p, static_cast<size_t>(left), MSG_NOSIGNAL);
      if (n <= 0) return false;
      p += n;
      left -= n;
    }
    return true;
  }
  // One reply up to its terminator (terminator removed); empty on error.
  QByteArray reply() {
    for (;;) {
      const qsizetype etx = buf_.indexOf('\x03');
      if (etx >= 0) {
        QByteArray r = buf_.left(etx);
        buf_.remove(0, etx + 1);
        return r;
      }
      char tmp[4096];
      const ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
      if (n <= 0) return {};
      buf_.append(tmp, n);
    }
  }

 private:
  int fd_ = -1;
  QByteArray buf_;
};

double percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

void usage(const char* prog) {
  std::fprintf(stderr,
               "usage: %s --port P [--host H] [--password PWD] [--apid ID] [--connections N] [--messages M]\n"
               "          [--type ECHOSV|ORDERB] [--tables T]\n",
               prog);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        usage(argv[0]);
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--host") o.host = next();
    else if (a == "--port") o.port = std::atoi(next().c_str());
    else if (a == "--password") o.password = next();
    else if (a == "--apid") o.apid = next();
    else if (a == "--connections" || a == "-n") o.connections = std::atoi(next().c_str());
    else if (a == "--messages" || a == "-m") o.messages = std::atoi(next().c_str());
    else if (a == "--type") o.type = next();
    else if (a == "--tables") o.tables = std::atoi(next().c_str());
    else {
      usage(argv[0]);
      return 2;
    }
  }
  for (char& c : o.type) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (o.connections < 1 || o.messages < 1 || o.tables < 1 || (o.type != "ECHOSV" && o.type != "ORDERB")) {
    usage(argv[0]);
    return 2;
  }
  const QString apid = QString::fromStdString(o.apid);
  const QByteArray echo = qz::toCp950(loadgen::echoMessage(apid));

  std::vector<std::unique_ptr<Conn>> conns;
  for (int c = 0; c < o.connections; ++c) {
    auto conn = std::make_unique<Conn>();
    if (!conn->open(o.host, o.port)) {
      std::fprintf(stderr, "connection %d to %s:%d failed: %s\n", c + 1, o.host.c_str(), o.port, std::strerror(errno));
      return 1;
    }
    if (!o.password.empty()) {
      conn->send(qz::toCp950(apid + QStringLiteral("TCPCNT00") + QString::fromStdString(o.password)));
      const QByteArray r = conn->reply();
      if (r.mid(10, 2) != "00") {
        std::fprintf(stderr, "connection %d: TCPCNT refused: %s\n", c + 1, qz::fromCp950(r).toUtf8().constData());
        return 1;
      }
    }
    conns.push_back(std::move(conn));
  }

  std::vector<std::vector<double>> lat(static_cast<size_t>(o.connections));
  std::atomic<int> failed{0};
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  const bool orderb = o.type == "ORDERB";
  for (int c = 0; c < o.connections; ++c) {
    threads.emplace_back([&, c] {
      Conn& conn = *conns[static_cast<size_t>(c)];
      std::vector<double>& mine = lat[static_cast<size_t>(c)];
      mine.reserve(static_cast<size_t>(o.messages));
      std::vector<QByteArray> posts;
      if (orderb)
        for (int m = 0; m < o.messages; ++m) posts.push_back(qz::toCp950(loadgen::orderbMessage(apid, c, m, o.tables)));
      ready.fetch_add(1);
      while (!go.load()) std::this_thread::yield();
      for (int m = 0; m < o.messages; ++m) {
        const auto t0 = std::chrono::steady_clock::now();
        bool ok = true;
        if (orderb) {
          ok = conn.send(posts[static_cast<size_t>(m)]) && conn.send(echo);
          // The acknowledgement, then a failure code or directly the echo answer.
          for (QByteArray r = ok ? conn.reply() : QByteArray();; r = conn.reply()) {
            if (r.isEmpty()) {
              ok = false;
              break;
            }
            if (r.mid(4, 6) == "ORDERB") ok = false;
            if (r.mid(4, 6) == "ECHOSV") break;
          }
        } else {
          ok = conn.send(echo) && conn.reply().mid(4, 8) == "ECHOSV00";
        }
        if (!ok) failed.fetch_add(1);
        mine.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      }
    });
  }
  while (ready.load() < o.connections) std::this_thread::yield();
  const auto start = std::chrono::steady_clock::now();
  go.store(true);
  for (std::thread& t : threads) t.join();
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::vector<double> all;
  for (auto& v : lat) all.insert(all.end(), v.begin(), v.end());
  std::sort(all.begin(), all.end());
  const double total = static_cast<double>(all.size());
  std::printf(
      "type=%s connections=%d messages=%d total=%.0f failed=%d seconds=%.2f rate=%.1f/s "
      "p50=%.2fms p99=%.2fms max=%.2fms\n",
      o.type.c_str(), o.connections, o.messages, total, failed.load(), secs, total / secs, percentile(all, 0.50),
      percentile(all, 0.99), all.empty() ? 0.0 : all.back());
  return failed.load() == 0 ? 0 : 1;
}
