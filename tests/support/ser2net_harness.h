// A real serial server for the tests: Debian's ser2net on 127.0.0.1, with a configuration of the
// test's own in its scratch directory (RFC 2217, no character delay, TCP without Nagle's wait) in
// front of a device such as orventup-modem's pseudo-terminal; and a small proxy that delays what
// passes each way, standing in for a network. Each is a process of its own, stopped by its pid.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// Skips a case with a real serial server where ser2net is not installed.
#define SKIP_WITHOUT_SER2NET()                                                           \
    if (test_support::ser2net_binary().empty())                                          \
    GTEST_SKIP() << "ser2net is not installed (Debian package ser2net; scripts/test.sh " \
                    "installs it): the tests with a real serial server do not run"

namespace test_support {

// The ser2net binary ("" when it is not installed).
std::string ser2net_binary();
// A TCP port on 127.0.0.1 that nothing listens on now.
int free_local_port();

class Ser2netServer {
  public:
    // Writes DIRECTORY/ser2net.yaml for device and starts the server on a free port.
    Ser2netServer(const std::string& directory, const std::string& device);
    // One server for several devices, each on a free port of its own.
    Ser2netServer(const std::string& directory, const std::vector<std::string>& devices);
    ~Ser2netServer();
    Ser2netServer(const Ser2netServer&) = delete;
    Ser2netServer& operator=(const Ser2netServer&) = delete;

    // Starts it (again, on the same port); whether it accepts connections within a few seconds.
    bool start();
    // SIGTERM, or SIGKILL for a server that dies, by its pid; waits for its end.
    void stop(bool kill_dead = false);
    bool running() const { return pid_ > 0; }
    int port() const { return ports_[0]; }
    // rfc2217://127.0.0.1:PORT of the first device, or of device n.
    std::string url(size_t n = 0) const;
    // What it wrote on standard output and error.
    std::string output() const;

  private:
    std::string directory_;
    std::vector<int> ports_;
    pid_t pid_ = -1;
};

// Accepts on a free port of 127.0.0.1 and passes each connection on to target_port, holding what
// passes each way for delay_ns first. A process of its own until the object goes.
class DelayProxy {
  public:
    DelayProxy(int target_port, uint64_t delay_ns);
    ~DelayProxy();
    DelayProxy(const DelayProxy&) = delete;
    DelayProxy& operator=(const DelayProxy&) = delete;
    int port() const { return port_; }

  private:
    int port_;
    pid_t pid_ = -1;
};

}  // namespace test_support
