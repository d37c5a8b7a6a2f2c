// ser2net and the delaying proxy, each run as a child process.
#include "support/ser2net_harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <fstream>
#include <sstream>
#include <vector>

namespace test_support {
namespace {

constexpr int READY_TRIES = 250;  // of 20 ms: five seconds for the server to listen
constexpr int STOP_TRIES = 250;   // of 20 ms, before SIGKILL

sockaddr_in local(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

int connect_local(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = local(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    close(fd);
    return -1;
}

void pause_briefly() {
    usleep(20 * 1000);
}

void end_child(pid_t& pid, int signal_number) {
    if (pid <= 0) return;
    kill(pid, signal_number);
    int status = 0;
    for (int i = 0; i < STOP_TRIES && waitpid(pid, &status, WNOHANG) == 0; ++i)
        pause_briefly();
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    pid = -1;
}

uint64_t monotonic_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

// One direction of a proxied connection: what was read, each piece with the time it may go on.
struct Held {
    uint64_t due;
    std::string bytes;
};

// Forwards between client and server, each piece held for delay_ns, until either side ends.
void proxy_connection(int client, int server, uint64_t delay_ns) {
    const int ends[2] = {client, server};
    std::deque<Held> held[2];  // [0]: from the client to the server; [1]: back
    for (;;) {
        uint64_t next = UINT64_MAX;
        for (const auto& queue : held) {
            if (!queue.empty()) next = std::min(next, queue.front().due);
        }
        const uint64_t at = monotonic_ns();
        timespec wait{};
        timespec* timeout = nullptr;
        if (next != UINT64_MAX) {
            const uint64_t left = next > at ? next - at : 0;
            wait.tv_sec = static_cast<time_t>(left / 1000000000u);
            wait.tv_nsec = static_cast<long>(left % 1000000000u);
            timeout = &wait;
        }
        pollfd polled[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (ppoll(polled, 2, timeout, nullptr) < 0 && errno != EINTR) return;
        for (int side = 0; side < 2; ++side) {
            if (!(polled[side].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            const ssize_t got = read(ends[side], buffer, sizeof buffer);
            if (got <= 0) return;
            held[side].push_back(Held{monotonic_ns() + delay_ns, std::string(buffer, size_t(got))});
        }
        const uint64_t now = monotonic_ns();
        for (int side = 0; side < 2; ++side) {
            while (!held[side].empty() && held[side].front().due <= now) {
                const std::string& bytes = held[side].front().bytes;
                if (write(ends[1 - side], bytes.data(), bytes.size()) != ssize_t(bytes.size()))
                    return;
                held[side].pop_front();
            }
        }
    }
}

}  // namespace

std::string ser2net_binary() {
    for (const char* path : {"/usr/sbin/ser2net", "/usr/bin/ser2net"}) {
        if (access(path, X_OK) == 0) return path;
    }
    return "";
}

int free_local_port() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = local(0);
    socklen_t size = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        close(fd);
        return -1;
    }
    close(fd);
    return ntohs(address.sin_port);
}

Ser2netServer::Ser2netServer(const std::string& directory, const std::string& device)
    : Ser2netServer(directory, std::vector<std::string>{device}) {}

Ser2netServer::Ser2netServer(const std::string& directory, const std::vector<std::string>& devices)
    : directory_(directory) {
    std::ofstream config(directory_ + "/ser2net.yaml");
    for (size_t n = 0; n < devices.size(); ++n) {
        int port = free_local_port();
        while (std::find(ports_.begin(), ports_.end(), port) != ports_.end())
            port = free_local_port();
        ports_.push_back(port);
        // chardelay: off, or the server holds what the modem says for two characters' time;
        // tcp(nodelay): off with Nagle's wait, or answers go out in bunches.
        config << "connection: &modem" << n << "\n"
               << "  accepter: telnet(rfc2217),tcp(nodelay),127.0.0.1," << ports_[n] << "\n"
               << "  connector: serialdev," << devices[n] << ",9600n81,local\n"
               << "  options:\n"
               << "    chardelay: false\n";
    }
    config.close();
    start();
}

Ser2netServer::~Ser2netServer() {
    stop();
}

bool Ser2netServer::start() {
    if (pid_ > 0) return true;
    const std::string binary = ser2net_binary();
    if (binary.empty()) return false;
    const std::string config = directory_ + "/ser2net.yaml";
    const std::string output = directory_ + "/ser2net.out";
    pid_ = fork();
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        dup2(out, 1);
        dup2(out, 2);
        // -n: in the foreground, so that its pid is ours to stop; -u: no UUCP lock files.
        execl(binary.c_str(), binary.c_str(), "-n", "-u", "-c", config.c_str(), "-P",
              (directory_ + "/ser2net.pid").c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    for (int i = 0; i < READY_TRIES; ++i) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        // Listening shows in /proc/net/tcp without a connection that ser2net would serve.
        std::ifstream table("/proc/net/tcp");
        std::string line;
        size_t listening = 0;
        while (std::getline(table, line)) {
            for (int port : ports_) {
                char wanted[32];
                std::snprintf(wanted, sizeof wanted, ":%04X 00000000:0000 0A", port);
                listening += line.find(wanted) != std::string::npos;
            }
        }
        if (listening == ports_.size()) return true;
        pause_briefly();
    }
    return false;
}

void Ser2netServer::stop(bool kill_dead) {
    end_child(pid_, kill_dead ? SIGKILL : SIGTERM);
}

std::string Ser2netServer::url(size_t n) const {
    return "rfc2217://127.0.0.1:" + std::to_string(ports_[n]);
}

std::string Ser2netServer::output() const {
    std::ifstream in(directory_ + "/ser2net.out");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

DelayProxy::DelayProxy(int target_port, uint64_t delay_ns) : port_(free_local_port()) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = local(port_);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 4) != 0) {
        close(listener);
        port_ = -1;
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        for (;;) {
            const int client = accept(listener, nullptr, nullptr);
            if (client < 0) continue;
            const int server = connect_local(target_port);
            if (server >= 0) {
                for (int fd : {client, server})
                    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                proxy_connection(client, server, delay_ns);
                close(server);
            }
            close(client);
        }
    }
    close(listener);
}

DelayProxy::~DelayProxy() {
    end_child(pid_, SIGTERM);
}

}  // namespace test_support
