// Conformance cases written against the language rules as a whole, area by
// area (cases/audit/*.cases), beside the owners' own case tables.
#include "case_table.h"

INSTANTIATE_CASES(Audit, "audit");
