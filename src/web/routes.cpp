/*
 * Wires up the dashboard's HTTP server. A request guard is set up first, then ten GET handlers are
 * registered. Each handler builds one text document from the dashboard and passes it to send_text,
 * which sets the content type and decides on compression. The three list routes read a row limit
 * from the request through limit_param, each with its own default. The remaining routes take no
 * parameters.
 */
#include "web/routes.h"

#include <sys/socket.h>

#include "web/console_page.h"
#include "web/documents.h"
#include "web/limit_param.h"
#include "web/request_guard.h"
#include "web/send_text.h"

namespace {
// Content type shared by the eight "/api/" routes; the console page alone is sent as HTML.
constexpr const char* kJson = "application/json";
}  // namespace

void register_routes(httplib::Server& server, DashboardServer* dashboard) {
  using httplib::Request;
  using httplib::Response;
  // Called ahead of every route handler, and handed listening_socket_options as the function to
  // apply to the listening socket.
  guard_requests(server, listening_socket_options);
  server.Get("/", [](const Request& req, Response& res) {
    send_text(req, res, console_page_text(), "text/html; charset=utf-8");
  });
  // Answers 204 with no body, so a browser's automatic icon request gets neither an error nor a
  // document.
  server.Get("/favicon.ico", [](const Request&, Response& res) { res.status = 204; });
  server.Get("/api/health", [dashboard](const Request& req, Response& res) {
    send_text(req, res, health_json(*dashboard), kJson);
  });
  server.Get("/api/summary", [dashboard](const Request& req, Response& res) {
    send_text(req, res, summary_json(*dashboard), kJson);
  });
  server.Get("/api/metrics", [dashboard](const Request& req, Response& res) {
    send_text(req, res, metrics_json(*dashboard), kJson);
  });
  server.Get("/api/decisions", [dashboard](const Request& req, Response& res) {
    // limit_param falls back to 500 when the request gives none; decisions_json then keeps only
    // the last that many rows.
    const auto limit = static_cast<std::size_t>(limit_param(req, 500));
    send_text(req, res, decisions_json(*dashboard, limit), kJson);
  });
  server.Get("/api/rules", [dashboard](const Request& req, Response& res) {
    // Default of 100 rows for the rule table, whose rows rules_json ranks before cutting.
    const auto limit = static_cast<std::size_t>(limit_param(req, 100));
    send_text(req, res, rules_json(*dashboard, limit), kJson);
  });
  server.Get("/api/errors", [dashboard](const Request& req, Response& res) {
    // Default of 200 error rows; errors_json cuts only the rows, not the code counts.
    const auto limit = static_cast<std::size_t>(limit_param(req, 200));
    send_text(req, res, errors_json(*dashboard, limit), kJson);
  });
  server.Get("/api/benchmarks", [dashboard](const Request& req, Response& res) {
    send_text(req, res, benchmarks_json(*dashboard), kJson);
  });
  server.Get("/api/ruleset", [dashboard](const Request& req, Response& res) {
    send_text(req, res, ruleset_json(*dashboard), kJson);
  });
}

void listening_socket_options(socket_t sock) {
  // setsockopt reads the option value through a pointer, so the flag needs a named int.
  int yes = 1;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}
