// The ten GET routes of the dashboard's HTTP server.
#pragma once

#include <httplib.h>

#include "dashboard/dashboard_server.h"

// Registers, in this order: "/", "/favicon.ico", "/api/health",
// "/api/summary", "/api/metrics", "/api/decisions", "/api/rules",
// "/api/errors", "/api/benchmarks", "/api/ruleset". The "/api/" handlers keep
// `dashboard`, which must outlive the server's listening. Before them every
// request passes guard_requests: on a socket bound to a loopback address a
// foreign "Host" gets 403, and more than one byte range gets the whole
// document. Sets the listening socket's options to listening_socket_options;
// call before the server binds.
void register_routes(httplib::Server& server, DashboardServer* dashboard);

// Socket options for the listening socket: SO_REUSEADDR without SO_REUSEPORT,
// so that a second server on a port in use fails to bind instead of sharing it.
void listening_socket_options(socket_t sock);
