// How the HTTP server holds its connections: how many it serves at once and
// how fast an answer leaves.
#pragma once

#include <httplib.h>

#include <cstddef>

// Connections served at once. The library gives each connection one worker
// thread for as long as it stays open: while its first request arrives (up
// to 5 s), and for up to 5 s after each answer while it is kept alive.
// Browsers keep six connections to a console and open spare ones that send
// nothing, so a few consoles and a load client or two fit; a connection
// beyond this waits in the accept queue for a worker. Each thread has the
// process's default stack (8 MiB of address space, little of it used): the
// library's regular expressions need about 4 MiB for the longest "Range"
// header.
inline constexpr std::size_t kConnectionThreads = 128;

// Sets `server` to serve its connections on kConnectionThreads worker
// threads, made when it starts to listen, and to send every piece of an
// answer at once (TCP_NODELAY on its sockets): an answer leaves in two
// writes, headers then body, and the second would otherwise wait for the
// client's delayed acknowledgement of the first, about 40 ms on every
// kept-alive request. Call before the server listens.
void configure_connections(httplib::Server& server);
