/*
 * Gives the interpreter class instances: building them, binding and reading `this`, reading
 * members by name with a per-site cache, preparing method calls, checking index keys against
 * private members, building constructor calls, and starting destructors as tasks of their own.
 * Operator overloads run as ordinary script frames. hook_call_operator, installed into
 * trv_class_hooks_installed when the program loads, pushes the operand and a result slot and
 * suspends the calling frame with status 16. After the method returns, trv_class_finish_operator
 * pops both and writes the result in the form that pending_operator_mode asks for. Member caches
 * hold a class address tag and a member index.
 */
#include "vm/class_runtime.h"

#include <algorithm>
#include <new>
#include <span>
#include <utility>

#include "glue/log.h"
#include "glue/thread_local.h"
#include "glue/vector_room.h"
#include "objects/script_class.h"
#include "values/assign.h"
#include "values/class_hooks.h"
#include "values/compare.h"
#include "values/convert.h"
#include "values/payloads.h"
#include "values/reference.h"
#include "values/report.h"
#include "vm/call.h"
#include "vm/class_def.h"
#include "vm/opcodes.h"
#include "vm/task.h"
#include "vm/vm_context.h"

namespace {

// Returns null for any value that is not of type TRVVAR_CLASS.
trv_class* instance_of(trvvar& value) {
  if (value.type != TRVVAR_CLASS) return nullptr;
  return value.payload.class_payload->instance.get();
}

// The cache tag of a class: its address, with the low bit set for a method.
uint64_t class_tag(const trv_class_def* definition, bool method) {
  // For a definition at address 0x1000, a field gives the tag 0x1000 and a method gives 0x1001.
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(definition)) | (method ? 1 : 0);
}

bool is_operator_instruction(uint8_t opcode) {
  return opcode == TRV_OP_neg || (opcode >= TRV_OP_add && opcode <= TRV_OP_bxor) ||
         (opcode >= TRV_OP_eq && opcode <= TRV_OP_lt);
}

// Values that are not instances, and instances without a definition, give an empty name.
std::string hook_class_name(trvvar& value) {
  trv_class* instance = instance_of(value);
  trv_class_def* definition = instance != nullptr ? trv_class_def_of(*instance) : nullptr;
  return definition != nullptr ? definition->name : std::string();
}

trvvar_shared hook_named_member(trvvar& value, std::string_view name) {
  trv_class* instance = instance_of(value);
  return instance != nullptr ? instance->member_by_name(name) : trvvar_new();
}

// Operator method `index` of `operand` called from the frame executing an operator
// instruction: a frame for the method bound to the instance, the argument in its local 0, the
// operand and a result slot pushed, and the caller suspended until the method returns.
bool hook_call_operator(trvvar& operand, int index, trvvar* argument, trv_operator_mode mode) {
  trv_class* instance = instance_of(operand);
  trv_class_def* definition = instance != nullptr ? trv_class_def_of(*instance) : nullptr;
  // False means that no operator frame was started, whether the value has no class or the class
  // has no method at this index.
  if (definition == nullptr || index < 0 ||
      static_cast<size_t>(index) >= definition->operators.size()) {
    return false;
  }
  trv_program_block* method = definition->operators[static_cast<size_t>(index)].get();
  trv_task* task = trv_get_thread_local().current_task;
  if (method == nullptr || task == nullptr || task->frames.empty()) return false;
  trv_vm_context& caller = *task->frames.back();
  // Only an operator instruction can resume to take the result; operators that native code
  // applies have no frame to come back to.
  if (!caller.running || caller.instruction_pointer == nullptr ||
      !is_operator_instruction(*caller.instruction_pointer)) {
    return false;
  }
  // Past the frame limit, the error is reported and true is still returned, so no frame is pushed.
  if (task->frames.size() >= trv_max_frames) {
    trv_runtime_error("Maximum call depth exceeded.");
    return true;
  }
  trv_task* scope = instance->scope().get();
  // The method runs in the root of the instance's scope; only when the instance has none does it
  // run in the caller's scope.
  scope = scope != nullptr ? trv_task_scope_root(scope) : caller.scope;
  trv_make_room(task->stack, 2);
  trv_make_room(task->frames);
  trvvar_shared result = trvvar_new();
  trv_vm_context* frame =
      trv_vm_context_create(task, scope, method, method->local_count, instance->bound_pointer());
  // The frame counts one argument whenever one is given, even if the method has no local slot to
  // hold it.
  frame->argument_count = argument != nullptr ? 1 : 0;
  if (argument != nullptr && method->local_count > 0) {
    trvvar_shared value = trvvar_shared::share(argument);
    try {
      trv_call_store_parameter(*frame, 0, value, false);
    } catch (...) {  // a copy of the argument without memory
      // If copying the argument throws, the new frame is released before the exception goes on, so
      // no orphan frame is left.
      trv_vm_context_release(frame);
      throw;
    }
  }
  task->stack.push_back(trvvar_shared::share(&operand));
  task->stack.push_back(std::move(result));
  // Both pushes count towards the caller's stack depth; trv_class_finish_operator takes the two
  // back off.
  caller.stack_depth += 2;
  task->frames.push_back(frame);
  caller.pending_operator_mode = mode;
  caller.status = 16;
  return true;
}

// Runs during static initialization of this file, so the hooks are set before any code in it is
// called.
[[maybe_unused]] const bool hooks_installed = [] {
  trv_class_hooks_installed.class_name = &hook_class_name;
  trv_class_hooks_installed.named_member = &hook_named_member;
  trv_class_hooks_installed.call_operator = &hook_call_operator;
  return true;
}();

}  // namespace

void trv_class_bind_this(trv_vm_context& frame, trvvar& value) {
  trv_class* instance = instance_of(value);
  // A value that is not an instance clears the frame's bound object.
  frame.bound_object =
      instance != nullptr ? instance->bound_pointer() : trvptr_weak<trvobject_base>();
}

trvvar_shared trv_class_this(trv_vm_context& frame) {
  trv_class* instance = trv_class_from_bound(frame.bound_object);
  // The error's returned value stands in for `this` when the bound object is gone or is not a
  // class instance.
  if (instance == nullptr) return trv_runtime_error("object not valid.");
  return trv_class_new_value(instance);
}

trvvar_shared trv_class_bound_member(trv_vm_context& frame, int64_t index, bool method) {
  trv_class* instance = trv_class_from_bound(frame.bound_object);
  if (instance == nullptr) return trv_runtime_error("class not valid.");
  return instance->member_by_index(index, method);
}

trvvar_shared trv_class_new_instance(trv_vm_context& frame) {
  trv_class_def* definition = frame.block->class_definition;
  if (definition == nullptr) return trv_runtime_error("Invalid class definition.");
  trvptr_weak<trv_task> scope;
  trv_task* task = trv_get_thread_local().current_task;
  // The scope comes from the thread's current task's newest frame when there is one, otherwise
  // from the frame that runs the class block.
  if (task != nullptr && !task->frames.empty()) {
    scope = trvptr_weak<trv_task>::from(task->frames.back()->scope);
  } else {
    scope = trvptr_weak<trv_task>::from(frame.scope);
  }
  // The block's slots only: a frame from the pool may keep more from an earlier use.
  const std::span<trvvar_shared> slots =
      std::span<trvvar_shared>(frame.locals)
          .first(std::min<size_t>(frame.block->local_count, frame.locals.size()));
  const trvptr_strong<trv_class> instance = trvptr_strong<trv_class>::from_new(
      new trv_class(trvptr_weak<trv_class_shape>::from(definition), slots, scope));
  return trv_class_new_value(instance.get());
}

trvvar_shared trv_class_get_member(trvvar& value, std::string_view name,
                                   trv_member_cache_entry& cache, const trv_class_def* accessing) {
  trv_class* instance = instance_of(value);
  trv_class_def* definition = instance != nullptr ? trv_class_def_of(*instance) : nullptr;
  // An instance without a definition is looked up by name, without checks or caching; a value that
  // is not an instance gives none.
  if (definition == nullptr) {
    return instance != nullptr ? instance->member_by_name(name) : trvvar_new();
  }
  // A site caches only what it was allowed to read: its accessing class never changes.
  if ((cache.class_tag & ~uint64_t{1}) == class_tag(definition, false)) {
    return instance->member_by_index(cache.index, (cache.class_tag & 1) != 0);
  }
  const std::optional<trv_class_member> member = definition->find_member(name);
  if (!member) {
    return trv_runtime_error("class '", definition->name, "' does not have member '", name, "'");
  }
  // Private members are readable only when the definition grants access to the accessing class,
  // and a refused read is never cached.
  if (member->is_private && !definition->grants_private_access(accessing)) {
    return trv_runtime_error("member '", name, "' of class '", definition->name, "' is private");
  }
  cache.class_tag = class_tag(definition, member->is_method);
  cache.index = member->index;
  return instance->member_by_index(member->index, member->is_method);
}

namespace {

bool prepare_cached_method(trv_vm_context& caller, trv_class& instance, trv_class_def& definition,
                           const trv_member_cache_entry& cache, uint32_t argument_count) {
  const std::vector<trvvar_shared>& table = definition.function_table();
  const auto index = static_cast<size_t>(cache.index);
  // A cached index that is out of the table's range, or that points at a slot not holding a script
  // function, prepares nothing.
  if (cache.index < 0 || index >= table.size() || table[index]->type != TRVVAR_FUNCTION) {
    return false;
  }
  trv_program_block* block = table[index]->payload.function_payload->definition.get();
  return block != nullptr && trv_call_prepare_bound(caller, *block, instance.scope().get(),
                                                    instance.bound_pointer(), argument_count);
}

}  // namespace

bool trv_class_prepare_method(trv_vm_context& caller, trvvar& value, const uint8_t* site,
                              uint32_t argument_count) {
  trv_program_block& block = *caller.block;
  // Operand b of the site selects its cache entry, operand a the member's name among the unit's
  // literals, and the pointer at offset 16 the accessing class.
  trv_member_cache_entry& cache = block.member_cache[static_cast<size_t>(trv_operand_b(site))];
  trv_class* instance = instance_of(value);
  trv_class_def* definition = instance != nullptr ? trv_class_def_of(*instance) : nullptr;
  if (definition == nullptr) return false;
  // Only an exact method tag counts as a hit, so an entry cached by a field read at the same site
  // is looked up again.
  if (cache.class_tag != class_tag(definition, true)) {
    // A site caches only what it was allowed to read: its accessing class never changes.
    const std::string& name = block.unit->literals[static_cast<size_t>(trv_operand_a(site))];
    const std::optional<trv_class_member> member = definition->find_member(name);
    // A missing member, a field or a private method the site may not reach returns false without a
    // report.
    if (!member || !member->is_method ||
        (member->is_private &&
         !definition->grants_private_access(trv_operand_pointer<const trv_class_def>(site, 16)))) {
      return false;
    }
    cache.class_tag = class_tag(definition, true);
    cache.index = member->index;
  }
  return prepare_cached_method(caller, *instance, *definition, cache, argument_count);
}

bool trv_class_key_allowed(trvvar& value, trvvar& key, const trv_class_def* accessing) {
  trv_class* instance = instance_of(value);
  // Anything that is not an instance takes any key, and so does an instance without a definition.
  if (instance == nullptr) return true;
  if (key.type == TRVVAR_INT || key.type == TRVVAR_FLOAT) {
    // Indexing would turn the variable into a json container and lose the instance.
    trv_runtime_error("Index out of range!");
    return false;
  }
  trv_class_def* definition = trv_class_def_of(*instance);
  if (definition == nullptr) return true;
  const std::string name = trvvar_string_value(key);
  const std::optional<trv_class_member> member = definition->find_member(name);
  // Names that are not members are allowed; only private members are refused.
  if (member && member->is_private && !definition->grants_private_access(accessing)) {
    trv_runtime_error("member '", name, "' of class '", definition->name, "' is private");
    return false;
  }
  return true;
}

trvvar_shared trv_class_constructor(trv_vm_context& caller, trvvar& callee) {
  trv_class_def* definition =
      static_cast<trv_class_def*>(callee.payload.class_def_payload->definition.get());
  trv_program_block* block = nullptr;
  if (definition != nullptr) {
    // A class without its own constructor is called through its default block.
    block =
        definition->constructor ? definition->constructor.get() : definition->default_block.get();
  }
  if (block == nullptr) {
    trv_runtime_error("Invalid class definition.");
    return {};
  }
  trvvar_shared function = trvvar_new();
  // The function value holds the block weakly and runs in the caller's scope.
  trvvar_set_function(*function, trvptr_weak<trv_program_block>::from(block),
                      trvptr_weak<trv_task>::from(caller.scope));
  return function;
}

void trv_class_finish_operator(trv_vm_context& frame) {
  const uint8_t mode = std::exchange(frame.pending_operator_mode, 0);
  std::vector<trvvar_shared>& stack = frame.task->stack;
  // Fewer than three entries means the operand, the result slot and the slot beneath them are not
  // all there, and the stack is left as it is.
  if (stack.size() < 3) return;
  trvvar_shared result = std::move(stack.back());
  stack.pop_back();
  // The second pop removes the operand that hook_call_operator pushed; the slot under it, which
  // the operator instruction left, takes the result.
  stack.pop_back();
  frame.stack_depth -= 2;
  if (!result) result = trvvar_new();
  switch (mode) {
    case TRV_OPERATOR_RESULT:
      stack.back() = std::move(result);
      break;
    // This mode and the default store opposite integers for the same result, 0 and 1 swapped.
    case TRV_OPERATOR_TRUE_WHEN_NONZERO:
      trvvar_store_int(stack.back(),
                       trvvar_compare_zero(*trvvar_deref_cheap(result.get())) ? 0 : 1);
      break;
    default:
      trvvar_store_int(stack.back(),
                       trvvar_compare_zero(*trvvar_deref_cheap(result.get())) ? 1 : 0);
      break;
  }
}

bool trv_class_start_destructor(trv_class& instance, std::function<void(trvvar_shared&)> finished) {
  trv_class_def* definition = trv_class_def_of(instance);
  trv_task* root = trv_task_scope_root(instance.scope().get());
  // Only classes with a destructor start one, and only while the root scope still has frames.
  if (definition == nullptr || !definition->destructor) return false;
  if (root == nullptr || root->frames.empty()) {
    trv_log(TRV_LOG_ERROR,
            "Cannot create destructor task when global scope is already destroyed. Internal todo: "
            "handle releasing via signals instead of this...");
    return false;
  }
  trv_program_block& block = *definition->destructor;
  trvptr_strong<trv_task> task;
  try {
    task = trvptr_strong<trv_task>::from_new(new trv_task());
    task->definition = definition->destructor;
    task->unit = block.unit;
    // The destructor task counts as a routine unless its block is global.
    task->routine = block.kind != TRV_BLOCK_GLOBAL;
    trv_task_link(*task, *root, *root);
  } catch (const std::bad_alloc&) {
    trv_runtime_error("Out of memory.");
    return false;
  }
  // The task is bound to the instance so the destructor's `this` resolves to it.
  task->bound_object = instance.bound_pointer();
  trv_task_report_created(*task);
  task->on_complete = std::move(finished);
  if (task->run()) return true;
  // When run() returns false, the callback is cleared so the failed task keeps no reference to it.
  task->on_complete = nullptr;
  return false;
}
