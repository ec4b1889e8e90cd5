/*
 * Sets the worker pool size and TCP_NODELAY on the server.
 */
#include "web/connections.h"

void configure_connections(httplib::Server& server) {
  server.set_tcp_nodelay(true);
  server.new_task_queue = [] { return new httplib::ThreadPool(kConnectionThreads); };
}
