// A TCP forwarder that counts what passes: listens on 127.0.0.1:LISTEN_PORT, connects every
// accepted connection to 127.0.0.1:TARGET_PORT and copies bytes both ways. Placed between a
// sharing program and its peer, it measures what the sharing costs on the wire.
//
//   tcp_counter LISTEN_PORT TARGET_PORT COUNT_FILE
//
// COUNT_FILE is rewritten every 200 ms and at SIGTERM/SIGINT with one line
// "<bytes from the accepted side> <bytes from the target side>". LISTEN_PORT 0 picks a free port;
// the port in use is printed as "listening <port>" on standard output.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

volatile sig_atomic_t g_stop = 0;  // set by the signal handler only
void OnSignal(int) { g_stop = 1; }

struct Pair {
  int accepted;
  int target;
};

int Listen(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(fd, 16) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int Connect(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Copies what `from` has to `to`; false when `from` ended or either side failed.
bool Copy(int from, int to, uint64_t* counter) {
  char buffer[65536];
  const ssize_t n = read(from, buffer, sizeof(buffer));
  if (n <= 0) return n < 0 && errno == EINTR;
  for (ssize_t done = 0; done < n;) {
    const ssize_t w = write(to, buffer + done, static_cast<size_t>(n - done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += w;
  }
  *counter += static_cast<uint64_t>(n);
  return true;
}

void WriteCounts(const char* path, uint64_t up, uint64_t down) {
  const std::string temp = std::string(path) + ".tmp";
  FILE* f = std::fopen(temp.c_str(), "w");
  if (f == nullptr) return;
  std::fprintf(f, "%llu %llu\n", static_cast<unsigned long long>(up),
               static_cast<unsigned long long>(down));
  std::fclose(f);
  std::rename(temp.c_str(), path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s LISTEN_PORT TARGET_PORT COUNT_FILE\n", argv[0]);
    return 2;
  }
  const auto target_port = static_cast<uint16_t>(std::atoi(argv[2]));
  const int listener = Listen(static_cast<uint16_t>(std::atoi(argv[1])));
  if (listener < 0) {
    std::perror("listen");
    return 1;
  }
  sockaddr_in bound{};
  socklen_t length = sizeof(bound);
  getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length);
  std::printf("listening %d\n", ntohs(bound.sin_port));
  std::fflush(stdout);

  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);

  uint64_t up = 0;    // from the accepted (sharing) side to the target
  uint64_t down = 0;  // from the target back
  std::vector<Pair> pairs;
  auto last_write = std::chrono::steady_clock::now();
  while (g_stop == 0) {
    std::vector<pollfd> fds{{listener, POLLIN, 0}};
    for (const Pair& p : pairs) {
      fds.push_back({p.accepted, POLLIN, 0});
      fds.push_back({p.target, POLLIN, 0});
    }
    const int ready = poll(fds.data(), fds.size(), 200);
    if (ready > 0) {
      if ((fds[0].revents & POLLIN) != 0) {
        const int accepted = accept(listener, nullptr, nullptr);
        if (accepted >= 0) {
          const int target = Connect(target_port);
          if (target >= 0) {
            pairs.push_back({accepted, target});
          } else {
            close(accepted);
          }
        }
      }
      std::vector<Pair> alive;
      for (size_t i = 0; i < pairs.size(); ++i) {
        const Pair& p = pairs[i];
        bool ok = true;
        if (fds[1 + 2 * i].revents != 0) ok = Copy(p.accepted, p.target, &up);
        if (ok && fds[2 + 2 * i].revents != 0) ok = Copy(p.target, p.accepted, &down);
        if (ok) {
          alive.push_back(p);
        } else {
          close(p.accepted);
          close(p.target);
        }
      }
      pairs = std::move(alive);
    }
    if (std::chrono::steady_clock::now() - last_write > std::chrono::milliseconds(200)) {
      WriteCounts(argv[3], up, down);
      last_write = std::chrono::steady_clock::now();
    }
  }
  WriteCounts(argv[3], up, down);
  for (const Pair& p : pairs) {
    close(p.accepted);
    close(p.target);
  }
  close(listener);
  return 0;
}
