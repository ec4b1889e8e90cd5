#include "web/documents.h"

// Placeholder until the document is built.
std::string benchmarks_json(const DashboardSnapshot&) { return "{}"; }

double median(std::vector<double>) { return 0.0; }
