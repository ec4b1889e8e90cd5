#include "web/connections.h"

#include <pthread.h>

namespace {

// Makes `stack_bytes` the stack size of the threads made while it lives, by
// the process's default thread attributes, which the library's thread pool
// uses; the defaults before it are restored when it goes.
class DefaultThreadStack {
 public:
  explicit DefaultThreadStack(std::size_t stack_bytes) {
    if (pthread_getattr_default_np(&previous_) != 0) return;
    have_previous_ = true;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return;
    changed_ = pthread_attr_setstacksize(&attr, stack_bytes) == 0 &&
               pthread_setattr_default_np(&attr) == 0;
    pthread_attr_destroy(&attr);
  }
  ~DefaultThreadStack() {
    if (changed_) pthread_setattr_default_np(&previous_);
    if (have_previous_) pthread_attr_destroy(&previous_);
  }
  DefaultThreadStack(const DefaultThreadStack&) = delete;
  DefaultThreadStack& operator=(const DefaultThreadStack&) = delete;

 private:
  pthread_attr_t previous_;
  bool have_previous_ = false;
  bool changed_ = false;
};

}  // namespace

void configure_connections(httplib::Server& server) {
  server.set_tcp_nodelay(true);
  server.new_task_queue = [] {
    const DefaultThreadStack stack(kConnectionThreadStackBytes);
    return new httplib::ThreadPool(kConnectionThreads);
  };
}
