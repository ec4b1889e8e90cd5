// The console page: one self-contained ASCII HTML text with inline CSS and
// JavaScript, the same for every request.
#pragma once

#include <string>

// The page text; built once, then shared read-only by every thread.
const std::string& console_page_text();
