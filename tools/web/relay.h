// The relay between pages and doors, as the lws protocols kistron-web
// serves: "kistron", the page's WebSocket (and the page's files through the
// mount); "kistron-line", our end of a door's line; "kistron-signals", the
// signalfd through which child ends and stop signals arrive.
//
// Each WebSocket gets a door of its own, started with one end of a socket
// pair as its -p handle; bytes pass both ways unchanged. The page closing
// hangs up the door's line; the door ending closes the page's connection with
// a line saying so; a visitor over the limit is told so and closed. Before
// its door starts, a visitor is asked for a name, which must be free or the
// browser's own (names.h), unless a trusted web server named the user.
#pragma once

#include <libwebsockets.h>

#include <string>
#include <vector>

#include "doors.h"

// Process-wide state of the relay.
struct RelayState {
    DoorSettings doors;
    int max_doors = 10;
    std::vector<std::string> origins;  // other sites whose pages may open doors (origin.h)
    std::vector<std::string> hosts;    // the names requests may ask for (origin.h)
    bool any_address = false;          // bound to all addresses: any address literal is ours
    std::string user_header;               // the header a web server names its user in (names.h)
    std::vector<std::string> header_from;  // whom that header is believed from; empty: loopback
    int asking = 0;                        // visitors at the name prompt, each holding a place
    lws_vhost* vhost = nullptr;  // the vhost that lines and signals are adopted into
    int running = 0;             // doors started and not yet reaped
    bool stopping = false;       // a stop signal has come
};
extern RelayState relay;

extern const lws_protocols kRelayProtocols[];
