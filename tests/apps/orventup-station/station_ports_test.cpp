// A port as its user follows it: what it says when the station's look at a waiting unit cannot
// ask (a serial server that is down), and the r key pressed during such a look, which is kept for
// the look's answer on every kind of port whose unit outlives its child. Only a virtual unit,
// which ends with its child, has nothing to recover.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "apps/orventup-station/station.h"
#include "apps/orventup-station/station_files.h"
#include "support/process_harness.h"

namespace station_ports_test {
namespace {

using S = station::PortState;

std::vector<std::string> told;

void tell(const station::Port&, const std::string& text) {
    told.push_back(text);
}

// A look (a probe child) that has just ended as orventup does when it cannot reach the server.
pid_t probe_that_could_not_connect(const test_support::ScratchDirectory& dir, station::Port& port) {
    dir.write(station::CHILD_ERRORS, "orventup: --com1: 127.0.0.1:4711: Connection refused\n");
    const pid_t pid = fork();
    if (pid == 0) _exit(2);
    port.pid = pid;
    port.child = station::ChildKind::probe;
    return pid;
}

TEST(StationPorts, ALookThatCannotAskIsToldOnceWithTheChildsReason) {
    test_support::ScratchDirectory dir;
    station::Station station;
    station.line = tell;
    told.clear();
    station::Port port;
    port.name = "127.0.0.1_4711";
    port.device = "rfc2217://127.0.0.1:4711";
    port.dir = dir.path();
    port.state = S::needs_recovery;
    port.detail = "the unit does not answer";
    port.said = "needs recovery: the unit does not answer";
    for (int look = 0; look < 2; ++look) {
        ASSERT_GT(probe_that_could_not_connect(dir, port), 0);
        station::port_child_ended(station, port);
    }
    EXPECT_EQ(told, std::vector<std::string>{
                        "needs recovery: --com1: 127.0.0.1:4711: Connection refused"});
    EXPECT_EQ(port.state, S::needs_recovery) << "the unit is not touched";
    EXPECT_EQ(port.pid, -1);
}

struct KeyCase {
    const char* device;
    station::PortState state;
    bool kept;  // r is kept for the look's answer
    const char* said;
};

TEST(StationPorts, RecoverDuringALookAtTheWaitingUnitIsKeptForItsAnswer) {
    const KeyCase cases[] = {
        {"/dev/ttyUSB0", S::needs_recovery, true, "asking the unit before its recovery"},
        {"rfc2217://10.0.0.5:4001", S::needs_recovery, true, "asking the unit before its recovery"},
        {"rfc2217://10.0.0.5:4001", S::recovery_failed, true,
         "asking the unit before its recovery"},
        {"virtual:erase=100", S::needs_recovery, false, "a child runs on the port"},
        {"/dev/ttyUSB0", S::checking, false, "a child runs on the port"},
    };
    for (const KeyCase& c : cases) {
        station::Station station;
        station::Port port;
        port.device = c.device;
        port.state = c.state;
        port.pid = 4242;  // the look, still running: nothing is started beside it
        port.child = station::ChildKind::probe;
        EXPECT_EQ(station::port_recover_key(station, port), c.said) << c.device;
        EXPECT_EQ(port.facts.recover_asked, c.kept) << c.device;
        EXPECT_EQ(port.state, c.state) << c.device;
        EXPECT_EQ(port.pid, 4242) << c.device;
    }
}

}  // namespace
}  // namespace station_ports_test
