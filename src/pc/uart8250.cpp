// The 8250 UART of each COM port, as its data sheet describes it, without FIFO. Time on the wire
// is machine time: a character written to THR takes one character time at the programmed speed
// and format before it reaches the backend.
//
// Received characters enter RBR one per character time, paced from when they reached the host; one
// that finds RBR still unread overruns it (LSR OE, the older byte lost), so a program that does not
// read its port (a handler on another IRQ, a port closed) finds nothing stale later. The host's
// lateness is not the program's: a byte is placed over an unread one only when the program had a
// whole character time to read it, counted in the time the CPU was there to run (present_time). A
// process preempted between the byte's placing and its handler's read of RBR finds the byte there
// and the next one after it, as a PC's program would have. What waits for RBR is bounded by memory,
// about a second of the line, not by when the host last found its device empty: an answer that a
// network bridge bunched or a peer wrote in one go arrives whole, and a peer faster than the line
// loses the excess, counted, and cannot grow the queue.
//
// In real time the host wakes a CPU halted for THRE tens of microseconds after THRE rose, where a
// PC's program polling THRE writes the next character within microseconds. A character written
// within a character time of THRE's rise is therefore counted from the rise, so the host's lateness
// does not open a gap on the wire between the characters of a record. Virtual time has no such
// lateness and counts every character from its write.
#include <algorithm>
#include <array>
#include <deque>
#include <memory>

#include "machine/platform.h"
#include "pc/internal/core.h"
#include "pc/machine.h"

namespace pc {
namespace {

// Register offsets from the base.
constexpr uint16_t RBR = 0;  // read: receiver buffer; write: THR; DLL while LCR.DLAB
constexpr uint16_t IER = 1;  // DLM while LCR.DLAB
constexpr uint16_t IIR = 2;  // read only
constexpr uint16_t LCR = 3;
constexpr uint16_t MCR = 4;
constexpr uint16_t LSR = 5;
constexpr uint16_t MSR = 6;
constexpr uint16_t SCR = 7;

// IER: the interrupt sources enabled.
constexpr uint8_t IER_ERBFI = 0x01;  // received data available
constexpr uint8_t IER_ETBEI = 0x02;  // transmitter holding register empty
constexpr uint8_t IER_ELSI = 0x04;   // receiver line status
constexpr uint8_t IER_MASK = 0x0F;

// IIR: bit 0 clear while an interrupt is pending, bits 2..1 its source by priority.
constexpr uint8_t IIR_NONE = 0x01;
constexpr uint8_t IIR_LINE_STATUS = 0x06;
constexpr uint8_t IIR_RECEIVED = 0x04;
constexpr uint8_t IIR_THR_EMPTY = 0x02;

// LCR: bits 1..0 word length - 5, bit 2 stop bits, bits 5..3 parity, bit 6 break, bit 7 DLAB.
constexpr uint8_t LCR_WLS = 0x03;
constexpr uint8_t LCR_STB = 0x04;
constexpr uint8_t LCR_PEN = 0x08;
constexpr uint8_t LCR_EPS = 0x10;
constexpr uint8_t LCR_STICK = 0x20;
constexpr uint8_t LCR_DLAB = 0x80;

// MCR: the modem control outputs and loopback.
constexpr uint8_t MCR_DTR = 0x01;
constexpr uint8_t MCR_RTS = 0x02;
constexpr uint8_t MCR_OUT1 = 0x04;
constexpr uint8_t MCR_OUT2 = 0x08;  // on a PC: connects the interrupt output to the bus
constexpr uint8_t MCR_LOOP = 0x10;
constexpr uint8_t MCR_MASK = 0x1F;

// LSR: receiver and transmitter status; the error bits clear when LSR is read.
constexpr uint8_t LSR_DR = 0x01;
constexpr uint8_t LSR_OE = 0x02;
constexpr uint8_t LSR_PE = 0x04;
constexpr uint8_t LSR_FE = 0x08;
constexpr uint8_t LSR_BI = 0x10;
constexpr uint8_t LSR_THRE = 0x20;
constexpr uint8_t LSR_TEMT = 0x40;
constexpr uint8_t LSR_ERRORS = LSR_OE | LSR_PE | LSR_FE | LSR_BI;

// MSR: the modem status inputs (bits 7..4) and their changes since MSR was last read (3..0): CTS,
// DSR and DCD changed, RI ended.
constexpr uint8_t MSR_DCTS = 0x01;
constexpr uint8_t MSR_DDSR = 0x02;
constexpr uint8_t MSR_TERI = 0x04;
constexpr uint8_t MSR_DDCD = 0x08;
constexpr uint8_t MSR_CTS = 0x10;
constexpr uint8_t MSR_DSR = 0x20;
constexpr uint8_t MSR_RI = 0x40;
constexpr uint8_t MSR_DCD = 0x80;

constexpr uint32_t CLOCK_DIVISOR_BASE = 115200;  // 1.8432 MHz / 16
// Where a machine starts: 9600 bit/s, 8 data bits, no parity, 1 stop bit.
constexpr uint16_t START_DIVISOR = 12;
constexpr uint8_t START_LCR = 0x03;

// Receiving: what may wait for RBR, as the line's characters in this much time, and never fewer
// bytes than the floor (an answer of a few lines at the slowest speeds).
constexpr Time RECEIVE_QUEUE_TIME = NANOS_PER_SECOND;
constexpr size_t RECEIVE_QUEUE_FLOOR = 256;

class Uart8250 final : public SerialPortSink {
  public:
    void reset(uint16_t base, int irq);
    void attach(std::shared_ptr<SerialBackend> backend);
    uint8_t read(uint16_t port);
    void write(uint16_t port, uint8_t value);
    int irq() const { return irq_; }
    bool interrupt_output() const;

    void receive(uint8_t byte, const LineFormat& format) override;
    LineFormat format() const override;
    void transmitter_hold(bool held) override;
    uint64_t received_lost() const { return lost_; }

  private:
    uint16_t divisor() const { return static_cast<uint16_t>((dlm_ << 8) | dll_); }
    Time character_time() const;
    void update_irq() const;
    void transmit_start(uint8_t byte);
    void transmit_end();
    void transmit_next(Time free_at);
    void receive_schedule();
    void receive_place();
    Time read_time_left() const;
    void rbr_load(uint8_t byte);
    bool listened() const;
    void format_announce();
    void modem_control_announce();
    uint8_t modem_inputs() const;
    uint8_t modem_status_read();

    uint16_t base_ = 0;
    int irq_ = -1;
    std::shared_ptr<SerialBackend> backend_;

    uint8_t rbr_ = 0, thr_ = 0, ier_ = 0, lcr_ = START_LCR, mcr_ = 0;
    uint8_t lsr_ = LSR_THRE | LSR_TEMT, scr_ = 0;
    uint8_t dll_ = START_DIVISOR & 0xFF, dlm_ = START_DIVISOR >> 8;

    // Transmitter: the character on the wire, and whether THR holds the next one.
    bool shifting_ = false;
    bool shift_done_ = false;
    Time shift_end_ = 0;   // when the character on the wire has left
    Time free_since_ = 0;  // when THRE last rose
    bool thr_full_ = false;
    bool held_ = false;
    uint8_t shift_byte_ = 0;
    LineFormat shift_format_;
    EventId transmit_event_ = 0;

    // THRE's interrupt: raised when THRE rises (or its source is enabled with THRE set), taken
    // back by a write of THR or a read of IIR that reported it.
    bool thre_interrupt_ = false;

    // Receiver: what the host handed over and waits for RBR, each with the time it is due there
    // (one character after the one before, from its arrival), and when RBR was last loaded.
    struct Arrival {
        uint8_t byte;
        Time due;
    };
    std::deque<Arrival> arriving_;
    bool received_any_ = false;
    Time last_due_ = 0;
    Time loaded_present_ = 0;  // present_time() when RBR was last loaded
    EventId receive_event_ = 0;
    uint64_t lost_ = 0;  // overrun while the program listened, or beyond what the wire carries

    // MSR: the inputs as last read, and the changes seen since.
    uint8_t msr_inputs_ = 0;
    uint8_t msr_changes_ = 0;

    LineFormat announced_format_;
    bool announced_dtr_ = false, announced_rts_ = false;
};

std::array<Uart8250, 4> uarts;

void Uart8250::reset(uint16_t base, int irq) {
    *this = Uart8250{};
    base_ = base;
    irq_ = irq;
    announced_format_ = format();
}

void Uart8250::attach(std::shared_ptr<SerialBackend> backend) {
    backend_ = std::move(backend);
    msr_inputs_ = modem_inputs();
    msr_changes_ = 0;
    if (!backend_) return;
    announced_format_ = format();
    backend_->format_changed(announced_format_);
    modem_control_announce();
    backend_->modem_control(announced_dtr_, announced_rts_);
}

LineFormat Uart8250::format() const {
    LineFormat f;
    f.speed = divisor() ? CLOCK_DIVISOR_BASE / divisor() : 0;
    f.data_bits = static_cast<uint8_t>(5 + (lcr_ & LCR_WLS));
    // 1.5 stop bits (5 data bits with STB) count as 2 on the wire here.
    f.stop_bits = (lcr_ & LCR_STB) ? 2 : 1;
    if (!(lcr_ & LCR_PEN)) {
        f.parity = 'N';
    } else if (lcr_ & LCR_STICK) {
        f.parity = (lcr_ & LCR_EPS) ? 'S' : 'M';
    } else {
        f.parity = (lcr_ & LCR_EPS) ? 'E' : 'O';
    }
    return f;
}

Time Uart8250::character_time() const {
    // A divisor of 0 counts as 65536, the slowest the latch can divide.
    uint64_t div = divisor() ? divisor() : 65536;
    return Time(format().bits_per_character()) * div * NANOS_PER_SECOND / CLOCK_DIVISOR_BASE;
}

bool Uart8250::interrupt_output() const {
    if (!(mcr_ & MCR_OUT2)) return false;
    return ((ier_ & IER_ERBFI) && (lsr_ & LSR_DR)) || ((ier_ & IER_ETBEI) && thre_interrupt_) ||
           ((ier_ & IER_ELSI) && (lsr_ & LSR_ERRORS));
}

bool Uart8250::listened() const {
    // Received data reaches a handler: the port's own interrupt is on and the PIC lets it through.
    return (mcr_ & MCR_OUT2) && (ier_ & IER_ERBFI) && !irq_masked(irq_);
}

void Uart8250::update_irq() const {
    if (irq_ < 0) return;
    // Ports that share a line drive it together; one with OUT2 off leaves it alone.
    bool level = std::any_of(uarts.begin(), uarts.end(), [this](const Uart8250& u) {
        return u.irq_ == irq_ && u.interrupt_output();
    });
    irq_line(irq_, level);
}

uint8_t Uart8250::modem_inputs() const {
    if (mcr_ & MCR_LOOP) {
        return static_cast<uint8_t>(
            ((mcr_ & MCR_RTS) ? MSR_CTS : 0) | ((mcr_ & MCR_DTR) ? MSR_DSR : 0) |
            ((mcr_ & MCR_OUT1) ? MSR_RI : 0) | ((mcr_ & MCR_OUT2) ? MSR_DCD : 0));
    }
    // Nothing connected leaves the lines down.
    if (!backend_) return 0;
    ModemLines lines = backend_->modem_lines();
    return static_cast<uint8_t>((lines.cts ? MSR_CTS : 0) | (lines.dsr ? MSR_DSR : 0) |
                                (lines.ri ? MSR_RI : 0) | (lines.dcd ? MSR_DCD : 0));
}

uint8_t Uart8250::modem_status_read() {
    // The inputs are looked at when the program reads them: a change that came and went between
    // two reads is not seen.
    uint8_t inputs = modem_inputs();
    uint8_t changed = inputs ^ msr_inputs_;
    if (changed & MSR_CTS) msr_changes_ |= MSR_DCTS;
    if (changed & MSR_DSR) msr_changes_ |= MSR_DDSR;
    if (changed & msr_inputs_ & MSR_RI) msr_changes_ |= MSR_TERI;
    if (changed & MSR_DCD) msr_changes_ |= MSR_DDCD;
    uint8_t status = inputs | msr_changes_;
    msr_inputs_ = inputs;
    msr_changes_ = 0;
    return status;
}

uint8_t Uart8250::read(uint16_t port) {
    switch (port - base_) {
        case RBR: {
            if (lcr_ & LCR_DLAB) return dll_;
            uint8_t byte = rbr_;
            lsr_ &= ~LSR_DR;
            update_irq();
            // A byte already due (the host handed several over late) follows at once.
            event_cancel(receive_event_);
            receive_event_ = 0;
            receive_schedule();
            return byte;
        }
        case IER:
            return (lcr_ & LCR_DLAB) ? dlm_ : ier_;
        case IIR:
            if ((ier_ & IER_ELSI) && (lsr_ & LSR_ERRORS)) return IIR_LINE_STATUS;
            if ((ier_ & IER_ERBFI) && (lsr_ & LSR_DR)) return IIR_RECEIVED;
            if ((ier_ & IER_ETBEI) && thre_interrupt_) {
                thre_interrupt_ = false;  // reported: taken back, as on the chip
                update_irq();
                return IIR_THR_EMPTY;
            }
            return IIR_NONE;
        case LCR:
            return lcr_;
        case MCR:
            return mcr_;
        case LSR: {
            uint8_t status = lsr_;
            lsr_ &= ~LSR_ERRORS;
            update_irq();
            return status;
        }
        case MSR:
            return modem_status_read();
        case SCR:
            return scr_;
    }
    return 0xFF;
}

void Uart8250::write(uint16_t port, uint8_t value) {
    switch (port - base_) {
        case RBR:
            if (lcr_ & LCR_DLAB) {
                dll_ = value;
                break;
            }
            thre_interrupt_ = false;
            if (shifting_) {
                thr_ = value;  // overwrites a character already waiting, as the chip does
                thr_full_ = true;
                update_irq();
            } else {
                transmit_start(value);
            }
            break;
        case IER:
            if (lcr_ & LCR_DLAB) {
                dlm_ = value;
            } else {
                // Enabling THRE's interrupt while THR is empty raises it.
                if ((value & IER_ETBEI) && !(ier_ & IER_ETBEI) && (lsr_ & LSR_THRE))
                    thre_interrupt_ = true;
                ier_ = value & IER_MASK;
                update_irq();
            }
            break;
        case LCR:
            lcr_ = value;
            // Speed and framing take effect for the far side once the latch is closed again.
            if (!(lcr_ & LCR_DLAB)) format_announce();
            break;
        case MCR:
            mcr_ = value & MCR_MASK;
            // Loopback disconnects the serial input: what has not reached RBR is gone.
            if (mcr_ & MCR_LOOP) {
                arriving_.clear();
                event_cancel(receive_event_);
                receive_event_ = 0;
            }
            modem_control_announce();
            update_irq();
            break;
        case SCR:
            scr_ = value;
            break;
    }
}

void Uart8250::format_announce() {
    LineFormat f = format();
    if (f == announced_format_) return;
    announced_format_ = f;
    if (backend_) backend_->format_changed(f);
}

void Uart8250::modem_control_announce() {
    // In loopback the outputs to the connector are held inactive.
    bool loop = mcr_ & MCR_LOOP;
    bool dtr = !loop && (mcr_ & MCR_DTR);
    bool rts = !loop && (mcr_ & MCR_RTS);
    if (dtr == announced_dtr_ && rts == announced_rts_) return;
    announced_dtr_ = dtr;
    announced_rts_ = rts;
    if (backend_) backend_->modem_control(dtr, rts);
}

void Uart8250::transmit_start(uint8_t byte) {
    shifting_ = true;
    shift_byte_ = byte;
    shift_format_ = format();
    lsr_ &= ~(LSR_THRE | LSR_TEMT);
    update_irq();
    Time start = now();
    if (!virtual_time() && start > free_since_ && start - free_since_ < character_time())
        start = free_since_;
    shift_end_ = start + character_time();
    transmit_event_ = event_at(shift_end_, [this] { transmit_end(); });
}

void Uart8250::transmit_end() {
    transmit_event_ = 0;
    shift_done_ = true;
    if (mcr_ & MCR_LOOP) {
        rbr_load(shift_byte_);
    } else if (backend_) {
        // Kept alive: the backend may detach itself while it takes the byte.
        std::shared_ptr<SerialBackend> backend = backend_;
        backend->transmit(shift_byte_, shift_format_);
    }
    // Free from the moment the stop bit left, however late the host ran this event.
    transmit_next(shift_end_);
}

void Uart8250::transmit_next(Time free_at) {
    if (!shift_done_ || held_) return;
    shift_done_ = false;
    shifting_ = false;
    free_since_ = free_at;
    if (thr_full_) {
        thr_full_ = false;
        transmit_start(thr_);
        return;
    }
    lsr_ |= LSR_THRE | LSR_TEMT;
    thre_interrupt_ = true;
    update_irq();
}

void Uart8250::transmitter_hold(bool held) {
    // A backend that takes a byte says so from inside transmit_end: no hold came or went then,
    // and the transmitter comes free when the stop bit left, not now.
    if (held == held_) return;
    held_ = held;
    transmit_next(now());
}

void Uart8250::receive(uint8_t byte, const LineFormat& format_sent) {
    if (mcr_ & MCR_LOOP) return;  // the serial input is disconnected
    LineFormat programmed = format();
    if (!(format_sent == programmed) || programmed.speed == 0) {
        // Sampled at the wrong rate or framing: the stop bit is not where it should be.
        lsr_ |= LSR_FE;
        update_irq();
        return;
    }
    Time at = now();
    Time character = character_time();
    Time due = received_any_ ? std::max(at, last_due_ + character) : at;
    const size_t capacity =
        std::max<size_t>(static_cast<size_t>(RECEIVE_QUEUE_TIME / character), RECEIVE_QUEUE_FLOOR);
    if (arriving_.size() >= capacity) {
        ++lost_;  // more than a second of the line waits: a peer faster than the line
        return;
    }
    arriving_.push_back(Arrival{byte, due});
    last_due_ = due;
    received_any_ = true;
    receive_schedule();
}

// How much longer the byte in RBR is the program's to read: a whole character time of the CPU
// being there to run, however late the host placed it or ran the program since.
Time Uart8250::read_time_left() const {
    const Time present = present_time();
    const Time had = present > loaded_present_ ? present - loaded_present_ : 0;
    return had < character_time() ? character_time() - had : 0;
}

void Uart8250::receive_schedule() {
    if (receive_event_ || arriving_.empty()) return;
    Time at = std::max(arriving_.front().due, now());
    if (lsr_ & LSR_DR) at = std::max(at, now() + read_time_left());
    receive_event_ = event_at(at, [this] { receive_place(); });
}

void Uart8250::receive_place() {
    receive_event_ = 0;
    if (arriving_.empty()) return;
    // RBR was loaded since (a byte looped back), or the host kept the program from reading it.
    if ((lsr_ & LSR_DR) && read_time_left() > 0) {
        receive_schedule();
        return;
    }
    uint8_t byte = arriving_.front().byte;
    arriving_.pop_front();
    rbr_load(byte);
    receive_schedule();
}

void Uart8250::rbr_load(uint8_t byte) {
    if (lsr_ & LSR_DR) {
        lsr_ |= LSR_OE;
        if (listened()) ++lost_;
    }
    rbr_ = byte;
    lsr_ |= LSR_DR;
    loaded_present_ = present_time();
    update_irq();
}

}  // namespace

void uarts_reset(const MachineOptions& options) {
    for (int i = 0; i < COM_PORTS; ++i) {
        int irq = options.com_irq[i] == 9 ? 2 : options.com_irq[i];  // IRQ 9 arrives as IRQ 2
        uarts[i].reset(COM_ADDRESSES[i], irq <= 7 ? irq : -1);
        Uart8250* uart = &uarts[i];
        ports_map(
            COM_ADDRESSES[i], static_cast<uint16_t>(COM_ADDRESSES[i] + 7),
            [uart](uint16_t port) { return uart->read(port); },
            [uart](uint16_t port, uint8_t value) { uart->write(port, value); });
        // The BIOS's table of serial ports at 0040:0000.
        uint8_t* entry = memory_at(0x0040, static_cast<uint16_t>(2 * i));
        entry[0] = static_cast<uint8_t>(COM_ADDRESSES[i]);
        entry[1] = static_cast<uint8_t>(COM_ADDRESSES[i] >> 8);
    }
}

uint64_t com_received_lost(int n) {
    return n >= 1 && n <= 4 ? uarts[n - 1].received_lost() : 0;
}

SerialPortSink* com_attach(int n, std::shared_ptr<SerialBackend> backend) {
    if (n < 1 || n > 4) return nullptr;
    uarts[n - 1].attach(std::move(backend));
    return &uarts[n - 1];
}

}  // namespace pc
