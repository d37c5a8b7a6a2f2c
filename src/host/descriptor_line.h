// What a COM port's backend on a host descriptor has in common, whatever the descriptor is (a
// serial device, a connection to a serial server): the watch in the machine's event loop, reads in
// bursts that leave the rest of the machine its turn, the port the bytes go to, the format the far
// end runs at (muted when it refused the one asked for, each refused speed told once), and the
// silence after the descriptor is lost. The backend keeps only its own part: how it writes, how it
// sets a format, what it puts back before the descriptor closes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "pc/serial_backend.h"

namespace host {

// A peer faster than the line must not keep the machine reading: this many buffers at most
// between two looks at the rest of the machine.
constexpr int READS_PER_WAKE = 16;

class DescriptorLine {
  public:
    // The backend that owns the line, told what happens on its descriptor.
    class Owner {
      public:
        // Bytes read (also before the line is attached: a handshake reads through it).
        virtual void bytes_read(const uint8_t* bytes, size_t size) = 0;
        // The descriptor takes output again (watched with watch_output(true)).
        virtual void writable() = 0;
        // Just before the descriptor closes: put back what was changed on it.
        virtual void closing(int /*fd*/) {}
        // The descriptor was lost (end of file, an error, a hang-up) and is closed.
        virtual void lost() {}

      protected:
        ~Owner() = default;
    };

    enum class ReadResult { more, none, gone };

    // fd is the line's from now on; name is how the user knows it (a path, HOST:PORT).
    DescriptorLine(int fd, std::string name, Owner& owner)
        : fd_(fd), name_(std::move(name)), owner_(owner) {}
    DescriptorLine(const DescriptorLine&) = delete;
    DescriptorLine& operator=(const DescriptorLine&) = delete;

    int fd() const { return fd_; }
    bool open() const { return fd_ >= 0; }
    const std::string& name() const { return name_; }
    // The port the line is behind (nullptr before attach).
    pc::SerialPortSink* port() const { return port_; }

    // Puts backend (whose part this line is) behind COM com of the present machine and, while
    // the descriptor is open, watches it for input (and for output when output_too).
    void attach(int com, const std::shared_ptr<pc::SerialBackend>& backend, bool output_too);
    // Watches for output too, or no longer: only while attached and open, and only on a change.
    void watch_output(bool output_too);
    // One read, handed to the owner: more (there may be more), none (nothing waits) or gone (the
    // descriptor was lost on it, or while the owner took the bytes).
    ReadResult read_once();
    // Loses the descriptor: closed, the owner told, and what the program still sends goes nowhere
    // (it must not wait for the wire forever).
    void lose();
    // Closes the descriptor (the owner's closing first); nothing more.
    void close();

    // The format the far end runs at, for the bytes received.
    const pc::LineFormat& far_format() const { return far_format_; }
    // Whether nothing passes either way: the far end did not take the format asked for, as a
    // PC's UART at a speed the modem is not at.
    bool muted() const { return muted_; }
    // The far end took format: it runs at it, and the line passes again.
    void format_taken(const pc::LineFormat& format);
    // The far end did not take speed: muted, and told once per speed as "NAME: the WHO does not
    // take N bit/s: ...". What is known of the format it runs at goes to far_format_set.
    void format_refused(uint32_t speed, const char* who);
    void far_format_set(const pc::LineFormat& format) { far_format_ = format; }

  private:
    void watch(bool output_too);
    void readable(short revents);

    int fd_;
    std::string name_;
    Owner& owner_;
    std::weak_ptr<pc::SerialBackend> backend_;
    pc::SerialPortSink* port_ = nullptr;
    bool watching_output_ = false;
    pc::LineFormat far_format_{9600};
    bool muted_ = false;
    std::set<uint32_t> refusals_told_;
};

}  // namespace host
