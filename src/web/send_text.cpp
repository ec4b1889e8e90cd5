#include "web/send_text.h"

void send_text(const httplib::Request&, httplib::Response& response, std::string body,
               const char* content_type) {
  response.set_content(body, content_type);
}
