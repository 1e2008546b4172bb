// The ways a board hands the caller's line to the door launcher, each
// turned into one descriptor for the door's -p.
#pragma once

#include <string>

// The caller on standard input and output (a socket or a terminal line):
// moved to a descriptor above 2, and standard input and output pointed at
// /dev/null so that the door's local copy cannot reach the caller.
int line_from_stdio();

// "PORT" (on 127.0.0.1), "HOST:PORT" or "[V6ADDRESS]:PORT" into its host and
// port; false for anything else.
bool split_host_port(const std::string& address, std::string& host, std::string& port);

// Connect-back: a TCP connection to the address (split_host_port) that the
// board listens on. Fails with 69 when the connection is refused or not made
// within 10 s.
int line_by_connect(const std::string& address);

// COMn as the serial device /dev/ttyS(n-1), or `device` where the sysop
// names one. Fails with 69.
int line_from_com_port(int port, const std::string& device);
