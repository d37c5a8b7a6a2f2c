// The PC services through which the program reaches the machine: I/O ports, the interrupt flag,
// interrupt vectors, the software-interrupt services of the BIOS and DOS, real-mode memory, the DOS
// files and the console. Nothing else of the machine is visible to the program.
//
// Interrupts are taken only at fixed points: in cpu_idle(), at every port_in/port_out, and in
// critical_leave when it turns interrupts back on. A handler runs with the interrupt flag cleared.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- CPU
// -----------------------------------------------------------------------------------------

uint8_t port_in(uint16_t port);
void port_out(uint16_t port, uint8_t value);

// The interrupt flag as saved by critical_enter (non-zero: interrupts were enabled).
using CpuFlags = uint16_t;

// Saves the interrupt flag and disables interrupts (pushf; cli).
CpuFlags critical_enter();
// Restores exactly the flag saved by critical_enter (popf); pending interrupts are taken here when
// this enables them.
void critical_leave(CpuFlags saved);
// Enables interrupts (sti).
void interrupts_enable();

// Halts until the next interrupt or device change (hlt). Every polling loop calls it when it found
// nothing to do. With interrupts disabled, time still passes and device status still changes.
void cpu_idle();

// Ends the process with an exit code (INT 21h AH=4Ch). Does not return.
[[noreturn]] void dos_exit(int code);

// ---- Serial ports
// --------------------------------------------------------------------------------

// The PC's standard wiring of its serial ports: the I/O base of COM1 to COM4, as the BIOS lists
// them at 0040:0000. The one table of them: the machine's UARTs sit there, the command line takes
// these, and the reports name a port by it.
constexpr int COM_PORTS = 4;
constexpr uint16_t COM_ADDRESSES[COM_PORTS] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};

// The COM port (1 to 4) at a standard address; 0 for any other address.
constexpr int com_of_address(uint16_t address) {
    for (int i = 0; i < COM_PORTS; ++i) {
        if (COM_ADDRESSES[i] == address) return i + 1;
    }
    return 0;
}

// ---- Interrupt vectors
// ---------------------------------------------------------------------------

struct FarAddress {
    uint16_t offset;
    uint16_t segment;
};

inline bool operator==(FarAddress a, FarAddress b) {
    return a.offset == b.offset && a.segment == b.segment;
}

using InterruptHandler = void (*)();

// The far address of a handler of the program's own, in the program's code segment.
FarAddress handler_address(InterruptHandler handler);
// INT 21h AH=35h: the present handler of a vector.
FarAddress vector_get(uint8_t vector);
// INT 21h AH=25h: makes handler the handler of a vector.
void vector_set(uint8_t vector, FarAddress handler);
// Reads a vector straight from the table at 0000:0000 (offset word, then segment word).
FarAddress vector_peek(uint8_t vector);
// Calls a handler as an interrupt would (pushf; call far), for handlers that chain to the one they
// replaced.
void interrupt_chain(FarAddress handler);

// ---- Software interrupts (BIOS and DOS services)
// -------------------------------------------------

struct Regs {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0;
    uint16_t ds = 0, es = 0;
    bool carry = false;
    // The zero flag of the services that answer with it (INT 16h AH=11h: set when no key waits).
    bool zero = false;
    // The buffer that ES:BP or DS:DX designate for the services that take one (the font of
    // INT 10h AX=1100h), as a pointer into the program's data.
    const void* buffer = nullptr;

    uint8_t ah() const { return static_cast<uint8_t>(ax >> 8); }
    uint8_t al() const { return static_cast<uint8_t>(ax); }
    uint8_t bh() const { return static_cast<uint8_t>(bx >> 8); }
    uint8_t bl() const { return static_cast<uint8_t>(bx); }
    uint8_t ch() const { return static_cast<uint8_t>(cx >> 8); }
    uint8_t cl() const { return static_cast<uint8_t>(cx); }
    uint8_t dh() const { return static_cast<uint8_t>(dx >> 8); }
    uint8_t dl() const { return static_cast<uint8_t>(dx); }
    static uint16_t pair(uint8_t high, uint8_t low) {
        return static_cast<uint16_t>((high << 8) | low);
    }
};

// INT number with the registers given; the service's results come back in the same record.
// Served: INT 10h (video), 16h (keyboard), 1Ah AH=00h (tick count), 21h AH=08h, 0Bh, 48h,
// AX=4406h (input status of handle 0: AL=00h once no key can ever come),
// 2Fh AX=1600h and 160Ah (Windows presence), 33h AX=0000h (mouse reset).
void cpu_int(uint8_t number, Regs& regs);

// ---- Real-mode memory
// ----------------------------------------------------------------------------

// Pointer to the byte at segment:offset of the first megabyte (BIOS data area at 0040:0000, colour
// text memory at B800:0000). Valid for reads and writes up to the end of that megabyte.
uint8_t* memory_at(uint16_t segment, uint16_t offset);

// ---- DOS files (text mode) and console
// -----------------------------------------------------------

// An open DOS file. Text mode: CR LF reads as LF, Ctrl-Z ends the file, LF writes as CR LF.
struct DosFile;

// Opens a file by DOS path ("r" read, "w" create or truncate, "a" append); nullptr when it cannot.
// Only files are opened: a device, FIFO or socket of that name cannot be, and the open never waits.
DosFile* dos_fopen(const char* path, const char* mode);
// INT 21h AH=5Ah: creates a new file of a name of the service's own choosing (eight hex digits, no
// extension) in directory ("" the current one; else ending in "\" or not), for writing. The name
// is one that no entry had, and nothing is created through a link. Its DOS path goes into path
// (size bytes). nullptr when it cannot be created.
DosFile* dos_create_unique(const char* directory, char* path, int size);
// Reads one line as the standard library's line read does: at most size - 1 characters, stopping
// after the LF; a longer line comes in pieces. nullptr at end of file with nothing read.
char* dos_fgets(char* buffer, int size, DosFile* file);
// Writes text; returns 0, or -1 when it could not be written.
int dos_fputs(const char* text, DosFile* file);
// Closes the file; a written file is on disk (data and directory entry) when this returns 0.
// Returns -1 when anything written could not be stored.
int dos_fclose(DosFile* file);
// INT 21h AX=4202h (the file pointer moved to the end, and back): the file's size in bytes,
// 0xFFFFFFFF for a file of 4 GiB or more; nothing is read.
uint32_t dos_file_size(DosFile* file);

// 1 when the path names an existing file, else 0. Nothing is opened.
int dos_file_exists(const char* path);
// Replaces the file to with the file from in one step (rename over it, directory synced):
// afterwards to is either what it was or all of from. 1 done, 0 failed; a read-only file, a
// directory or a device named to is not replaced.
int dos_file_replace(const char* from, const char* to);
// Deletes a file; 1 done, 0 failed.
int dos_file_delete(const char* path);
// Takes the current directory for this process until it ends (an advisory lock, which every run of
// the program asks for in its own directory): 1 taken, or held already; 0 another process holds
// it; -1 the directory cannot be locked (a file system without locks, or a machine that locks
// none).
int dos_directory_lock();

// What find-first and find-next return (the disk transfer area).
struct DosFindData {
    char name[13];        // 8.3 name in upper case, no path
    uint8_t attributes;   // 0x20 archive for ordinary files
    uint16_t time, date;  // DOS packed time and date
    uint32_t size;
    uint32_t search_state;  // the service's own position in the search
};

// INT 21h AH=4Eh: the first file of the current directory matching the DOS wildcard pattern with
// attributes (0: ordinary files only). 1 found, 0 none.
int dos_find_first(const char* pattern, uint16_t attributes, DosFindData* found);
// INT 21h AH=4Fh: the next match of the same search. 1 found, 0 no more.
int dos_find_next(DosFindData* found);

// Writes text to standard output (DOS handle 1), as the standard library's output does.
void console_write(const char* text);
