// Which other process has a character device open: the check that a serial device's open
// (serial_device.h) refuses on, and that the list of the machine's ports (serial_ports.h) tells.
// A small library of its own (orv_serial_ports), so that orventup-station lists ports as
// orventup does without the rest of the host.
#pragma once

#include <sys/types.h>

#include <string>

namespace host {

// Another process than this one with the character device open (found as /proc/*/fd is, the way
// fuser looks): "NAME (pid N)"; "" for none, or where /proc cannot be read. For a pseudo-terminal
// (pty_index its number, else -1) a process that holds its master end is its peer, not another
// opener, even when it holds the slave end too.
std::string host_serial_other_opener(dev_t device, long pty_index);

}  // namespace host
