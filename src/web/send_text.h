// The one way a route hands a text to its response.
#pragma once

#include <string>

#include <httplib.h>

// Sets `body` as the response with `content_type`; the status stays 200.
void send_text(const httplib::Request& request, httplib::Response& response, std::string body,
               const char* content_type);
