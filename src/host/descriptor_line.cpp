// The common part of the backends on a host descriptor. Reads go through read(), which on a
// connected socket is recv() without flags.
#include "host/descriptor_line.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "host/host_notes.h"
#include "pc/machine.h"

namespace host {

void DescriptorLine::attach(int com, const std::shared_ptr<pc::SerialBackend>& backend,
                            bool output_too) {
    backend_ = backend;
    port_ = pc::com_attach(com, backend);
    if (open()) watch(output_too);
}

void DescriptorLine::watch(bool output_too) {
    watching_output_ = output_too;
    // The machine owns the backend through the port: the watch need not keep it alive.
    std::weak_ptr<pc::SerialBackend> backend = backend_;
    const short events = static_cast<short>(POLLIN | (output_too ? POLLOUT : 0));
    pc::host_fd_watch(fd_, events, [this, backend](short revents) {
        if (auto alive = backend.lock()) readable(revents);
    });
}

void DescriptorLine::watch_output(bool output_too) {
    if (!open() || port_ == nullptr || output_too == watching_output_) return;
    watch(output_too);
}

DescriptorLine::ReadResult DescriptorLine::read_once() {
    uint8_t buffer[512];
    for (;;) {
        const ssize_t got = read(fd_, buffer, sizeof buffer);
        if (got > 0) {
            owner_.bytes_read(buffer, static_cast<size_t>(got));
            return open() ? ReadResult::more : ReadResult::gone;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return ReadResult::none;
        lose();  // end of file, a reset or an error: the descriptor is gone
        return ReadResult::gone;
    }
}

void DescriptorLine::readable(short revents) {
    if (revents & POLLOUT) owner_.writable();
    if (!open() || !(revents & (POLLIN | POLLHUP | POLLERR))) return;
    ReadResult result = ReadResult::more;
    for (int reads = 0; reads < READS_PER_WAKE && result == ReadResult::more; ++reads)
        result = read_once();
    // Hung up with nothing left to read: the device is gone (poll would say so again at once).
    if (result == ReadResult::none && (revents & (POLLHUP | POLLERR))) lose();
}

void DescriptorLine::lose() {
    if (!open()) return;
    close();
    owner_.lost();
    if (port_ != nullptr) port_->transmitter_hold(false);
}

void DescriptorLine::close() {
    if (!open()) return;
    // While the descriptor is open its number is ours: no other watch can hold it.
    pc::host_fd_unwatch(fd_);
    owner_.closing(fd_);
    ::close(fd_);  // a device's lock goes with it
    fd_ = -1;
}

void DescriptorLine::format_taken(const pc::LineFormat& format) {
    far_format_ = format;
    muted_ = false;
}

void DescriptorLine::format_refused(uint32_t speed, const char* who) {
    muted_ = true;
    if (refusals_told_.insert(speed).second) {
        host_note(name_ + ": the " + who + " does not take " + std::to_string(speed) +
                  " bit/s: nothing passes on the line at that speed");
    }
}

}  // namespace host
