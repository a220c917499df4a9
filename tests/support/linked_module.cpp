/*
 * Builds a table of the module's namespaces from the global registrations, adds the host
 * namespace, and looks native functions up in it. The table is built on the first call and never
 * freed.
 */
#include "tests/support/linked_module.h"

#include <functional>
#include <map>
#include <string>

#include "glue/global_instance.h"
#include "host/host_namespace.h"
#include "host/module_loader.h"
#include "host/standard_classes.h"
#include "objects/namespace.h"

namespace {

using namespace_table = std::map<std::string, trv_namespace, std::less<>>;

const namespace_table& namespaces() {
  // A function-local static builds the table once, on the first call. Being heap-made and never
  // deleted, it stays valid through static destruction.
  static const namespace_table* const all = [] {
    trvhost::register_standard_classes();
    auto* table = new namespace_table();
    for (auto& [name, callbacks] : trv_get_global_instance()->namespace_registrations) {
      trv_namespace& ns = table->try_emplace(std::string(name)).first->second;
      for (auto& populate : callbacks) populate(ns);
    }
    trv_namespace& host = (*table)["host"];
    trvhost::populate_host_namespace(host);
    host.functions.erase("routine");
    return table;
  }();
  return *all;
}

}  // namespace

void trv_build_linked_namespaces() { namespaces(); }

trv_function_def* trv_linked_native(std::string_view ns, std::string_view name) {
  const namespace_table& all = namespaces();
  const auto found = all.find(ns);
  if (found == all.end()) return nullptr;
  const auto function = found->second.functions.find(name);
  // An entry that exists but holds no function counts as missing.
  if (function == found->second.functions.end() || !function->second) return nullptr;
  return trvhost::native_definition(*function->second);
}
