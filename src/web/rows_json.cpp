#include "web/documents.h"

// Placeholders until the documents are built.
std::string decisions_json(const DashboardSnapshot&, std::size_t) { return "{}"; }
std::string errors_json(const DashboardSnapshot&, std::size_t) { return "{}"; }
