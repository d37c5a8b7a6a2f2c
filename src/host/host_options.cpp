// The COM port options of the host entry.
#include "host/host_options.h"

#include <sys/stat.h>

#include <map>

#include "host/serial_device.h"

namespace host {
namespace {

std::map<int, ComAttach> pending;
std::map<int, std::string> device_paths;  // what each port's option named, as typed
std::vector<std::string> notices;
// The devices behind the ports so far (by device number, whatever name they were given), so that
// one device is not given to two ports.
std::map<dev_t, int> devices;

// The COM port that the device at path already stands behind, other than com; 0 when none.
int com_of_device(const std::string& path, int com, dev_t& device) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return 0;
    device = st.st_rdev;
    auto found = devices.find(device);
    return found != devices.end() && found->second != com ? found->second : 0;
}

// Splits ",irq=N" off the value; false when N is not an IRQ a COM port can raise.
bool irq_split(std::string& value, int& irq, std::string& error) {
    irq = 0;
    size_t at = value.rfind(",irq=");
    if (at == std::string::npos) return true;
    std::string number = value.substr(at + 5);
    value.erase(at);
    static const char* const IRQS[] = {"2", "3", "4", "5", "7", "9"};
    for (const char* text : IRQS) {
        if (number == text) {
            irq = std::stoi(number);
            return true;
        }
    }
    error = "irq=" + number + ": the IRQ must be 2, 3, 4, 5, 7 or 9";
    return false;
}

const ComBackendFactory* factory_for(const ComBackends& backends, const std::string& value) {
    for (const ComBackend& backend : backends) {
        const std::string& name = backend.name;
        if (value.compare(0, name.size(), name) != 0) continue;
        if (value.size() == name.size() || value[name.size()] == ',' || value[name.size()] == ':') {
            return &backend.factory;
        }
    }
    return nullptr;
}

}  // namespace

bool host_com_option(int com, const std::string& value, const ComBackends& backends,
                     pc::MachineOptions& options, std::string& error) {
    if (com < 1 || com > 4) {
        error = "there are COM1 to COM4";
        return false;
    }
    std::string target = value;
    int irq = 0;
    if (!irq_split(target, irq, error)) return false;
    if (target.empty()) {
        error = "no device named";
        return false;
    }
    ComAttach attach;
    if (const ComBackendFactory* factory = factory_for(backends, target)) {
        attach = (*factory)(com, target, error);
    } else {
        dev_t number = 0;
        if (int other = com_of_device(target, com, number)) {
            error = target + ": the device is behind COM" + std::to_string(other) +
                    " already (one device serves one COM port)";
            return false;
        }
        if (auto device = host_serial_open(target, error)) {
            attach = [device](int port) { device->attach(port); };
            if (!device->notice().empty()) notices.push_back(device->notice());
            if (number != 0) devices[number] = com;
        }
    }
    if (!attach) return false;
    pending[com] = std::move(attach);
    device_paths[com] = target;
    if (irq) options.com_irq[com - 1] = static_cast<uint8_t>(irq);
    return true;
}

void host_com_attach() {
    for (const auto& [com, attach] : pending)
        attach(com);
}

const std::vector<std::string>& host_com_notices() {
    return notices;
}

std::string host_com_device(int com) {
    const auto found = device_paths.find(com);
    return found != device_paths.end() ? found->second : std::string();
}

void host_com_clear() {
    pending.clear();
    device_paths.clear();
    notices.clear();
    devices.clear();
}

}  // namespace host
