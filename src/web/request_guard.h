// What the server settles before any route runs: requests that name a
// foreign host (a page on another name rebound to the loopback address), and
// requests for more than one byte range.
#pragma once

#include <httplib.h>

#include <string_view>

// Whether the socket `sock` is bound to a loopback address: one in
// 127.0.0.0/8, the IPv6 loopback address, or an IPv4-mapped address in
// 127.0.0.0/8. False for a wildcard or any other address, an unbound socket
// and one whose address cannot be read. One getsockname call; any thread.
bool is_loopback_socket(socket_t sock);

// Whether the value of a "Host" header names this machine by loopback: an
// IPv4 literal in 127.0.0.0/8 (dotted decimal), "localhost" in any case, or
// the IPv6 loopback literal in brackets (IPv4-mapped 127/8 included), each
// optionally followed by ":" and a port of digits (possibly none). Any other
// name, including one that resolves to a loopback address, is not. Pure; any
// thread.
bool is_loopback_host_header(std::string_view value);

// Installs the server's pre-routing handler, which runs for every request,
// whatever its path, and makes `listening_options` the options of its
// listening socket, which the guard notes before the socket is bound. A
// request for more than one byte range is served as if it had no "Range"
// header: the whole document once, status 200, never a multipart answer that
// repeats the document per range; a request for one range gets that slice of
// the plain document, never an encoded one. When the listening socket is
// bound to a loopback address (is_loopback_socket), whatever host name gave
// that address, a request with a "Host" header that is not a loopback one is
// answered 403 with no body and no route runs; a request without "Host" is
// served. Call before the server binds; the handler runs on the HTTP worker
// threads.
void guard_requests(httplib::Server& server, httplib::SocketOptions listening_options);
