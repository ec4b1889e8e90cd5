#include "web/documents.h"

// Placeholder until the document is built.
std::string summary_json(const DashboardSnapshot&) { return "{}"; }
