#include "line/serial_line.h"

uint16_t line_address;
uint16_t line_irq;
uint32_t line_speed = 9600;
uint16_t line_is_open;
uint32_t line_ring_lost;

SerialLine serial_line;

namespace {

// The 8250's registers, numbered from the base.
constexpr uint8_t RBR = 0;  // receive buffer (read); THR on write; DLL with LCR_DLAB
constexpr uint8_t THR = 0;
constexpr uint8_t DLL = 0;
constexpr uint8_t IER = 1;  // DLM with LCR_DLAB
constexpr uint8_t DLM = 1;
constexpr uint8_t LCR = 3;
constexpr uint8_t MCR = 4;
constexpr uint8_t LSR = 5;

constexpr uint8_t IER_RECEIVED_DATA = 0x01;
constexpr uint8_t LCR_DLAB = 0x80;  // divisor latch access
constexpr uint8_t LCR_8N1 = 0x03;
constexpr uint8_t MCR_DTR_RTS_OUT2 = 0x0B;  // OUT2 connects the UART's interrupt to the bus
constexpr uint8_t LSR_DATA_READY = 0x01;
constexpr uint8_t LSR_THR_EMPTY = 0x20;

constexpr uint16_t PIC_COMMAND = 0x20;
constexpr uint16_t PIC_MASK = 0x21;
constexpr uint8_t PIC_END_OF_INTERRUPT = 0x20;

constexpr uint16_t DOS_SEGMENT = 0x0070;
constexpr uint16_t BIOS_SEGMENT = 0xF000;

// The UART's register r at the line's base, formed as the hardware decodes it. Every base in use
// ends in hex 8, so this is base + r.
uint16_t uart_register(uint8_t r) {
    return static_cast<uint16_t>((serial_line.base & 0xFFF0) | (8 + r));
}

void wait_transmitter_empty() {
    while ((port_in(uart_register(LSR)) & LSR_THR_EMPTY) == 0)
        cpu_idle();
}

// Divisor, 8N1, the receive interrupt, DTR, RTS and OUT2; the read of RBR clears a stale byte.
void uart_program(uint16_t divisor) {
    port_out(uart_register(LCR), LCR_DLAB);
    port_out(uart_register(DLM), static_cast<uint8_t>(divisor >> 8));
    port_out(uart_register(DLL), static_cast<uint8_t>(divisor));
    port_out(uart_register(LCR), LCR_8N1);
    port_out(uart_register(IER), IER_RECEIVED_DATA);
    port_out(uart_register(MCR), MCR_DTR_RTS_OUT2);
    port_in(uart_register(RBR));
}

void ring_empty() {
    serial_line.pending = 0;
    serial_line.head = 0;
    serial_line.tail = 0;
    serial_line.transmit_allowed = 1;
    serial_line.receive_open = 1;
}

// Takes the byte at the tail, with interrupts disabled; sends the owed XON once the ring has
// drained to XON_THRESHOLD.
uint8_t ring_take() {
    CpuFlags flags = critical_enter();
    uint8_t byte = 0;
    if (serial_line.pending != 0) {
        serial_line.pending -= 1;
        if (serial_line.receive_open == 0 && serial_line.pending <= XON_THRESHOLD) line_xon_send();
        byte = serial_line.ring[serial_line.tail];
        serial_line.tail = (serial_line.tail + 1) % RING_SIZE;
    }
    critical_leave(flags);
    return byte;
}

uint16_t counter_read(uint16_t& counter, uint16_t reset) {
    CpuFlags flags = critical_enter();
    uint16_t value = counter;
    if (reset == 1) counter = 0;
    critical_leave(flags);
    return value;
}

}  // namespace

void serial_line_reset() {
    line_address = 0;
    line_irq = 0;
    line_speed = 9600;
    line_is_open = 0;
    line_ring_lost = 0;
    serial_line = SerialLine{};
}

int uart_install(uint16_t base, uint16_t irq, uint16_t divisor) {
    if (irq != 2 && irq != 3 && irq != 4 && irq != 5 && irq != 7) return 0;
    serial_line.base = base;
    serial_line.irq = static_cast<uint8_t>(irq);
    serial_line.irq_bit = static_cast<uint8_t>(1u << irq);
    serial_line.vector = static_cast<uint8_t>(irq + 8);
    CpuFlags flags = critical_enter();
    serial_line.saved_vector = vector_get(serial_line.vector);
    // The line's IRQ stays masked while it is set up.
    serial_line.saved_pic_mask = port_in(PIC_MASK);
    port_out(PIC_MASK, serial_line.saved_pic_mask | serial_line.irq_bit);
    ring_empty();
    serial_line.xon_count = 0;
    serial_line.xoff_count = 0;
    serial_line.overrun_count = 0;
    serial_line.xon_owed = 0;
    vector_set(serial_line.vector, handler_address(uart_receive_handler));
    uart_program(divisor);
    port_out(PIC_COMMAND, PIC_END_OF_INTERRUPT);
    port_out(PIC_MASK, serial_line.saved_pic_mask & static_cast<uint8_t>(~serial_line.irq_bit));
    critical_leave(flags);
    return 1;
}

int uart_remove() {
    CpuFlags flags = critical_enter();
    port_out(PIC_MASK, port_in(PIC_MASK) | serial_line.irq_bit);
    port_out(uart_register(IER), 0x00);
    port_out(uart_register(MCR), 0x00);
    vector_set(serial_line.vector, serial_line.saved_vector);
    port_out(PIC_COMMAND, PIC_END_OF_INTERRUPT);
    // The whole byte found at install: other lines' bits go back to their state then, too.
    port_out(PIC_MASK, serial_line.saved_pic_mask);
    critical_leave(flags);
    return 1;
}

void uart_set_divisor(uint16_t divisor) {
    CpuFlags flags = critical_enter();
    uint8_t mask = port_in(PIC_MASK);
    port_out(PIC_MASK, mask | serial_line.irq_bit);
    uart_program(divisor);
    port_out(PIC_MASK, mask);
    critical_leave(flags);
}

void uart_receive_handler() {
    // No more than three port reads, one store and one write before the end of interrupt.
    if ((port_in(uart_register(LSR)) & LSR_DATA_READY) != 0) {
        uint8_t byte = port_in(uart_register(RBR));
        if (byte == XOFF) {
            serial_line.xoff_count += 1;
            serial_line.transmit_allowed = 0;
        } else if (byte == XON) {
            serial_line.xon_count += 1;
            serial_line.transmit_allowed = 1;
        } else {
            if (serial_line.pending < RING_SIZE) {
                serial_line.ring[serial_line.head] = byte;
                serial_line.head = (serial_line.head + 1) % RING_SIZE;
                serial_line.pending += 1;
            } else {
                serial_line.overrun_count += 1;  // a full ring keeps what it has
                line_ring_lost += 1;
            }
            // A busy transmitter defers the XOFF to the next byte stored.
            if (serial_line.pending >= XOFF_THRESHOLD && serial_line.receive_open == 1 &&
                (port_in(uart_register(LSR)) & LSR_THR_EMPTY) != 0) {
                port_out(uart_register(THR), XOFF);
                serial_line.receive_open = 0;
            }
        }
    }
    port_out(PIC_COMMAND, PIC_END_OF_INTERRUPT);
}

int line_open() {
    if (line_is_open) line_close();
    // Speed 0 has no divisor; only a reload typed by hand asks for it.
    if (line_speed == 0) return 0;
    uint16_t divisor = static_cast<uint16_t>(UART_DIVISOR_BASE / line_speed);
    if (uart_install(line_address, line_irq, divisor) != 1) return 0;
    line_is_open = 1;
    return 1;
}

int line_close() {
    if (!line_is_open) return 0;
    if (serial_line.receive_open == 0 || serial_line.xon_owed == 1) {
        // Reception ends first: a peer that goes on sending must not make the handler send XOFF
        // again after this XON.
        CpuFlags flags = critical_enter();
        port_out(PIC_MASK, port_in(PIC_MASK) | serial_line.irq_bit);
        port_out(uart_register(IER), 0x00);
        critical_leave(flags);
        line_xon_send();
        // Gone from the transmitter before the UART is silenced.
        wait_transmitter_empty();
    }
    uart_remove();
    line_is_open = 0;
    return 1;
}

void line_flush(uint16_t reset_counters) {
    CpuFlags flags = critical_enter();
    if (serial_line.receive_open == 0) serial_line.xon_owed = 1;
    ring_empty();
    if (reset_counters == 1) {
        serial_line.xon_count = 0;
        serial_line.xoff_count = 0;
    }
    critical_leave(flags);
}

uint16_t line_pending() {
    return serial_line.pending;
}

uint16_t line_read_byte() {
    while (serial_line.pending == 0)
        cpu_idle();
    return ring_take();
}

int line_send_byte(uint8_t byte) {
    if (serial_line.transmit_allowed == 0) return 0;
    // While a later XOFF of ours is outstanding, the XON at 512 pays what is owed.
    if (serial_line.xon_owed == 1 && serial_line.receive_open == 1) line_xon_send();
    wait_transmitter_empty();
    port_out(uart_register(THR), byte);
    return 1;
}

void line_xon_send() {
    CpuFlags flags = critical_enter();
    wait_transmitter_empty();
    port_out(uart_register(THR), XON);
    serial_line.receive_open = 1;
    serial_line.xon_owed = 0;
    critical_leave(flags);
}

uint16_t line_xon_count(uint16_t reset) {
    return counter_read(serial_line.xon_count, reset);
}

uint16_t line_xoff_count(uint16_t reset) {
    return counter_read(serial_line.xoff_count, reset);
}

uint16_t line_overrun_count(uint16_t reset) {
    return counter_read(serial_line.overrun_count, reset);
}

VectorClass vector_class(uint8_t vector) {
    uint16_t segment = vector_peek(vector).segment;
    if (segment == 0x0000 || segment == BIOS_SEGMENT) return VECTOR_DEFAULT;
    if (segment == DOS_SEGMENT) return VECTOR_DOS_DEFAULT;
    return VECTOR_TAKEN;
}

uint16_t line_port_available(uint16_t irq) {
    if (irq == 2) {
        // The cascade: whatever drives IRQ 9 of the second controller arrives here.
        if (vector_class(0x71) == VECTOR_TAKEN) return 0;
        if (vector_class(0x0A) == VECTOR_TAKEN) return 0;
        return 1;
    }
    if (irq >= 8) return 0;
    if ((port_in(PIC_MASK) & (1u << irq)) == 0) return 0;
    return 1;
}
