#include "web/documents.h"

// Placeholder until the document is built.
std::string ruleset_json(const DashboardSnapshot&) { return "{}"; }
