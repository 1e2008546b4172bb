// kistron-web's own listening socket and the connections it takes. We accept
// them ourselves and hand each to lws, so that no flood can take every
// descriptor: connections are capped in total (by the descriptors there are)
// and per address; a connection over the total pushes out the oldest one that
// is not a door; and when the system has no descriptor left, accepting pauses
// for a moment instead of spinning on the error.
#pragma once

#include <libwebsockets.h>

#include <string>

struct ListenerLimits {
    int total = 0;        // connections at once, doors included
    int per_address = 0;  // connections at once from one address
};

// Binds and listens on `bind` (a numeric address) and `port`. False with
// ": cause" in `error`.
bool open_listener(const std::string& bind, int port, std::string& error);

// A listening socket that systemd passed, in place of open_listener's.
// Its address, for the names this server answers to, in `address` ("::" or
// "0.0.0.0" for any).
void use_listener(int fd, std::string& address);

// inetd's one connection, taken as if accepted from the listening socket;
// false when lws refuses it. Its local address in `address`.
bool take_connection(lws_vhost* vhost, const ListenerLimits& limits, int fd,
                     std::string& address);

// The connections held now: inetd's service ends when none is left.
size_t connections_held();

// The port listened on (the one the system chose for port 0).
int listener_port();

// Starts taking connections into `vhost` (protocol "kistron-accept").
bool watch_listener(lws_vhost* vhost, const ListenerLimits& limits);

// A connection has become a door: it is never pushed out for another.
void connection_is_door(lws* wsi);

// A connection has gone (LWS_CALLBACK_WSI_DESTROY): its place is free.
void connection_gone(lws* wsi);

// The connection's peer as the lines name it ("127.0.0.1", "::1").
std::string connection_peer(lws* wsi);

// The lws protocol "kistron-accept" that the listening socket is watched as.
int on_listener(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len);
