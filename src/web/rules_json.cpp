#include "web/documents.h"

// Placeholder until the document is built.
std::string rules_json(const DashboardSnapshot&, std::size_t) { return "{}"; }
