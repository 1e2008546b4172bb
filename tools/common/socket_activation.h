// Listening sockets and connections that a service manager hands over:
// systemd's socket activation (LISTEN_PID, LISTEN_FDS: the first socket at
// descriptor 3) and inetd's one connection on standard input.
#pragma once

#include <string>

// The listening socket systemd passed, or -1 when it passed none. A socket
// that is no listening stream socket is a fault: false with the cause in
// `error`. The variables are removed, so children do not take them up.
bool systemd_listener(int& fd, std::string& error);

// inetd's connection: standard input must be a connected stream socket.
// It is moved to a descriptor above 2 (close-on-exec); standard input and
// output become /dev/null, and so does standard error where it was the same
// socket, so that no line meant for the sysop reaches the caller.
bool inetd_connection(int& fd, std::string& error);
