// The serial line to the modem: an interrupt-driven driver for one 8250-family UART (no FIFO) and
// the line operations built on it.
//
// Received bytes are taken by uart_receive_handler, one per interrupt, into a 1024-byte ring.
// Software flow control is always on in both directions: the peer's XOFF holds back
// line_send_byte until its XON, and the driver sends XOFF itself when 768 bytes are waiting and XON
// once reading has brought them down to 512. XON and XOFF are counted, never stored. Transmission
// is polled, one byte at a time.
//
// Every operation is called from the main line. The driver has no timeouts of its own: the waits
// for the transmitter and for a received byte are unbounded, and callers bound their work with the
// countdowns of the tick service.
#pragma once

#include <cstdint>

#include "machine/platform.h"

constexpr uint16_t RING_SIZE = 1024;
constexpr uint16_t XOFF_THRESHOLD = 768;
constexpr uint16_t XON_THRESHOLD = 512;
constexpr uint8_t XON = 0x11;
constexpr uint8_t XOFF = 0x13;
constexpr uint32_t UART_DIVISOR_BASE = 115200;

// The line configuration, kept while the line is closed; line_open reads it.
extern uint16_t line_address;  // I/O base of the UART: 0x3F8, 0x2F8, 0x3E8 or 0x2E8 in practice
extern uint16_t line_irq;      // 2, 3, 4, 5 or 7 (IRQ 9 is stored as 2)
extern uint32_t line_speed;    // bits per second for the next line_open; 9600 at start
extern uint16_t line_is_open;  // 1 while the driver is installed
// Bytes the full ring dropped in the whole run (overrun_count starts afresh at each install).
extern uint32_t line_ring_lost;

// The driver's state, shared with uart_receive_handler. The main line changes pending, head, tail,
// ring, the flags and the counters only with interrupts disabled.
struct SerialLine {
    uint16_t base;             // port base given to uart_install
    uint8_t irq;               // IRQ number
    uint8_t irq_bit;           // 1 << irq: the line's bit in the PIC mask
    uint8_t vector;            // irq + 8
    uint8_t saved_pic_mask;    // the whole mask byte found at install, put back at removal
    FarAddress saved_vector;   // the vector's handler before install, put back at removal
    uint16_t xon_count;        // XON received since the last reset; wraps
    uint16_t xoff_count;       // XOFF received since the last reset; wraps
    uint8_t receive_open;      // 0: the driver has sent XOFF and owes the peer an XON
    uint8_t transmit_allowed;  // 0: the peer has sent XOFF
    uint16_t pending;          // bytes waiting in the ring
    uint16_t head;             // where the handler stores the next byte
    uint16_t tail;             // where the next byte is read
    uint8_t ring[RING_SIZE];   // the receive ring
    uint16_t overrun_count;    // bytes dropped because the ring was full; wraps
    // 1: an XOFF of the driver's was outstanding when the ring was emptied, so the peer may still
    // be held. The XON goes out before the next byte sent, or when the line closes.
    uint8_t xon_owed;
};
extern SerialLine serial_line;

// Puts the start values back: line closed, speed 9600, the driver's record zeroed. Touches no
// hardware: a fresh machine has its own vectors and mask.
void serial_line_reset();

// Installs the driver on a UART: saves the vector and the whole PIC mask byte, empties the ring,
// clears the flags and counters, programs divisor and 8N1 with the receive interrupt and unmasks
// the IRQ. 1 installed; 0 when irq is not 2, 3, 4, 5 or 7 (nothing touched). Used by line_open.
int uart_install(uint16_t base, uint16_t irq, uint16_t divisor);
// Silences the UART and puts back the vector and the PIC mask byte saved at install. 1.
int uart_remove();
// Reprograms the speed of the installed line; ring, flags and counters stay as they are.
void uart_set_divisor(uint16_t divisor);
// The handler of the line's vector: one byte per interrupt, then the end of interrupt.
void uart_receive_handler();

// Opens the line at line_address, line_irq and line_speed (divisor 115200 / speed), closing it
// first when it is open. 1 open; 0 failed: an IRQ that cannot be used or a speed of 0 (the line is
// then closed).
int line_open();
// 1 closed now; 0 was not open (nothing done). An XON still owed to the peer (an XOFF of the
// driver's outstanding, or emptied by line_flush) goes out first, so the line is never left with
// the peer held by an XOFF of ours.
int line_close();
// Empties the ring and clears both flags; reset_counters = 1 also zeroes the XON and XOFF counts.
// Sends no XON, even when the driver had an XOFF outstanding: that XON is owed (xon_owed) and
// goes out before the next byte sent, or at line_close, so that the peer is never left held.
void line_flush(uint16_t reset_counters);
// Bytes waiting in the ring.
uint16_t line_pending();
// The next received byte, waiting without limit while none is pending (ask line_pending first).
// Sends the XON owed when the ring has drained to 512.
uint16_t line_read_byte();
// 1 written to the UART (after waiting, without limit, for the transmitter); 0 held back by the
// peer's XOFF, nothing written: send the same byte again. An XON owed goes out first, unless an
// XOFF of ours is outstanding again: the XON at 512 then pays it.
int line_send_byte(uint8_t byte);
// Sends one XON now, whatever the peer's flow control, and pays an XON owed: for a peer that an
// XOFF of an earlier run may still hold (a run that ended without closing its line). XON is
// consumed by a peer's flow control and ignored by a modem in command mode, so it is harmless to
// one that holds nothing.
void line_xon_send();
// The count before any reset; reset = 1 zeroes it after reading.
uint16_t line_xon_count(uint16_t reset);
uint16_t line_xoff_count(uint16_t reset);
uint16_t line_overrun_count(uint16_t reset);

// Who holds an interrupt vector, told by the segment of its handler.
enum VectorClass : uint8_t {
    VECTOR_DEFAULT,      // segment 0x0000 (unset) or 0xF000 (the BIOS's)
    VECTOR_DOS_DEFAULT,  // segment 0x0070
    VECTOR_TAKEN,        // any other segment: a driver of someone else's
};
VectorClass vector_class(uint8_t vector);

// Whether an IRQ is free for the line, from the IRQ alone: non-zero free, 0 in use. IRQ 2 is in use
// when vector 0x0A or 0x71 (IRQ 9 of the second controller) is taken; any other IRQ when its bit in
// the PIC mask is clear (enabled), and always from 8 up.
uint16_t line_port_available(uint16_t irq);
