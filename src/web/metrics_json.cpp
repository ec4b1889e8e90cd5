#include "web/documents.h"

// Placeholder until the document is built.
std::string metrics_json(const DashboardSnapshot&) { return "{}"; }
