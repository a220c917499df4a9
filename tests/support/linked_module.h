#pragma once

// The module linked into the program instead of loaded: its namespaces are built from its
// registrations as the module loader builds them, beside the host's, for programs run in
// the same process. The host's "routine" is left out: a routine scheduled hours ahead would
// keep the task loop asleep.

#include <string_view>

class trv_function_def;

// Builds the namespaces, registering the standard classes, unless they are built already; they
// live as long as the process.
void trv_build_linked_namespaces();
// The native function `ns`.`name`, or null; builds the namespaces first.
trv_function_def* trv_linked_native(std::string_view ns, std::string_view name);
