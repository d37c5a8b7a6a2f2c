// The negotiation storm against the real orventup, under an address-space limit.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/host_harness.h"
#include "support/process_harness.h"
#include "support/telnet_script.h"

using namespace test_support::telnet;

namespace {

// The negotiation storm against the real orventup under a 256 MB address-space limit: a server
// on 127.0.0.1 that sends DO and WILL without end and never reads. The run is refused before the
// screen with exit status 2 and the reason, does not abort, and stays far below 64 MB.
TEST(Rfc2217Memory, NegotiationStormUnderAnAddressSpaceLimitEndsWithItsReason) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's shadow memory alone reserves more address space than the limit allows.
    GTEST_SKIP() << "the address-space limit does not apply to a sanitized build";
#endif
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    const int port = ntohs(address.sin_port);
    const pid_t server = fork();
    if (server == 0) {
        const int fd = accept(listener, nullptr, nullptr);
        storm(fd, bytes({IAC, DO, ECHO, IAC, WILL, 5, IAC, DO, 24, IAC, WILL, 31}), false);
        _exit(0);
    }
    close(listener);
    test_support::ScratchDirectory dir;
    const std::string name = "127.0.0.1:" + std::to_string(port);
    test_support::OrventupProcess run(dir.path(),
                                      {"--as=268435456", "--", ORVENTUP_BINARY,
                                       "--com1=rfc2217://" + name, "noprompt", "0x3F8", "4"},
                                      false, true, "/usr/bin/prlimit");
    const int code = run.wait(30);
    kill(server, SIGKILL);
    waitpid(server, nullptr, 0);
    EXPECT_EQ(code, 2) << dir.read("orventup.err");
    EXPECT_EQ(dir.read("orventup.err"),
              "orventup: --com1: " + name + ": the server floods the negotiation\n");
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    EXPECT_LT(usage.ru_maxrss, 64 * 1024) << "KiB at the most";
    std::printf("negotiation storm: the largest child held %ld KiB\n", usage.ru_maxrss);
}

}  // namespace
