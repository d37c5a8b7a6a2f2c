// The r key while the station is itself asking a waiting unit (a look that runs every few
// seconds): the key is kept for that look's answer, not lost, on every kind of port whose unit
// outlives its child. Only a virtual unit, which ends with its child, has nothing to recover.
#include <gtest/gtest.h>

#include <string>

#include "apps/orventup-station/station.h"

namespace station_keys_test {
namespace {

struct Case {
    const char* device;
    station::PortState state;
    bool kept;  // r is kept for the look's answer
    const char* said;
};

TEST(StationKeys, RecoverDuringALookAtTheWaitingUnitIsKeptForItsAnswer) {
    using S = station::PortState;
    const Case cases[] = {
        {"/dev/ttyUSB0", S::needs_recovery, true, "asking the unit before its recovery"},
        {"rfc2217://10.0.0.5:4001", S::needs_recovery, true, "asking the unit before its recovery"},
        {"rfc2217://10.0.0.5:4001", S::recovery_failed, true,
         "asking the unit before its recovery"},
        {"virtual:erase=100", S::needs_recovery, false, "a child runs on the port"},
        {"/dev/ttyUSB0", S::checking, false, "a child runs on the port"},
    };
    for (const Case& c : cases) {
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
}  // namespace station_keys_test
