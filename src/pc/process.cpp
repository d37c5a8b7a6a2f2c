// The DOS process: dos_exit ends it by unwinding to run_process, which hands the exit code to the
// host entry or the test that started it.
#include "machine/platform.h"
#include "pc/machine.h"

namespace pc {
namespace {
struct ProcessExit {
    int code;
};
}  // namespace

int run_process(const std::function<void()>& body) {
    try {
        body();
    } catch (const ProcessExit& end) {
        return end.code;
    }
    return 0;
}

}  // namespace pc

void dos_exit(int code) {
    throw pc::ProcessExit{code};
}
