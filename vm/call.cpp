/*
 * Prepares, fills and executes calls for a task. Preparing a call pushes an entry onto the task's
 * pending_calls. A script call also pushes a frame onto prepared. A native call opens an argument
 * list at the next argument depth and pushes a trv_native_call that records that depth. Arguments
 * then go into the newest pending call, and executing pops it. A native call runs through
 * trv_call_native, its list is cleared, the argument depth drops back by one, and its result
 * replaces the top of the operand stack. Calls must be prepared, filled and executed newest first.
 */
#include "vm/call.h"

#include <exception>
#include <functional>

#include "objects/function_def.h"
#include "values/assign.h"
#include "values/object.h"
#include "values/payloads.h"
#include "values/reference.h"
#include "values/report.h"
#include "vm/class_runtime.h"
#include "vm/task.h"

namespace {

// Arguments one call can take; a count beyond it comes only from broken code.
constexpr int64_t max_call_arguments = 65535;

// For example, with min_params 1 and max_params 3, a count of 0 or 4 fails and 2 fits;
// trv_any_param_count removes the upper bound, but the minimum still holds.
bool count_fits(const trv_function_def& definition, size_t count) {
  if (count < definition.min_params) return false;
  return definition.max_params == trv_any_param_count || count <= definition.max_params;
}

// A class is called through its constructor.
[[gnu::noinline]] bool prepare_constructor(trv_vm_context& caller, trvvar& class_value,
                                           uint32_t count) {
  // The constructor comes back as a function value, or as an empty handle after
  // trv_class_constructor reported an error, in which case nothing is prepared.
  trvvar_shared constructor = trv_class_constructor(caller, class_value);
  return constructor && trv_call_prepare_script(caller, *constructor, count);
}

// Opens the argument list of a native call and makes it the newest pending call.
bool open_native_call(trv_vm_context& caller, trvptr_strong<trv_function_def> definition,
                      trvptr_strong<trvobject_base> bound_object, uint32_t count) {
  trv_task& task = *caller.task;
  // The argument list is opened before anything is pushed, so a rejected count leaves native_calls
  // and pending_calls untouched.
  if (!trv_arguments_open(task, count)) return false;
  // The depth recorded is the one trv_arguments_open just raised to, so execution finds this
  // call's list there and can lower the depth back below it.
  task.native_calls.push_back(
      trv_native_call{std::move(definition), std::move(bound_object), task.argument_depth});
  task.pending_calls.push_back({&caller, trv_pending_native});
  return true;
}

[[gnu::noinline]] bool prepare_native(trv_vm_context& caller, trvvar& callee, uint32_t count) {
  trvvar_ext_function_payload& function = *callee.payload.ext_function_payload;
  // The definition is held weakly by the function value; if it is already gone, the callee is
  // reported as not a function.
  trvptr_strong<trv_function_def> definition = function.definition.lock();
  if (!definition) {
    trv_runtime_error("not a function!");
    return false;
  }
  if (!count_fits(*definition, count)) {
    trv_runtime_error("invalid parameter count ", count, " min: ", definition->min_params,
                      " max: ", definition->max_params);
    return false;
  }
  return open_native_call(caller, std::move(definition), function.bound_object, count);
}

// A native call's result replaces the top of the operand stack, where the callee was.
void store_result(trv_task& task, trvvar_shared result) {
  // On an empty operand stack, the result is dropped.
  if (!task.stack.empty()) task.stack.back() = std::move(result);
}

}  // namespace

trvvar_shared trv_call_native(trv_vm_context& caller, const trv_function_def& definition,
                              trvobject_base* object, std::vector<trvvar_shared>& args) {
  if (!count_fits(definition, args.size())) {
    trv_runtime_error("invalid parameter count ", args.size(), " min: ", definition.min_params,
                      " max: ", definition.max_params);
    return {};
  }
  // Natives read every argument; a slot the code never filled reads as none.
  for (trvvar_shared& arg : args) {
    if (!arg) arg = trvvar_new();
  }
  // The previous native object is restored on every exit, including both error paths, so nested
  // native calls each see their own object.
  trvobject_base* const previous = caller.native_object;
  caller.native_object = object;
  const trvobject_use in_use(object);
  trvvar_shared result;
  try {
    // A definition without a callback raises bad_function_call, which the first handler below
    // turns into a "NAME: message" runtime error.
    if (!definition.native_callback) throw std::bad_function_call();
    result = definition.native_callback(caller, args);
  } catch (const std::exception& error) {
    caller.native_object = previous;
    trv_runtime_error(definition.name, ": ", error.what());
    return {};
  } catch (...) {
    caller.native_object = previous;
    trv_runtime_error(definition.name, ": unknown native exception");
    return {};
  }
  caller.native_object = previous;
  return result;
}

bool trv_call_report_not_callable() {
  trv_runtime_error("not a function!");
  return false;
}

bool trv_call_report_too_deep() {
  trv_runtime_error("Maximum call depth exceeded.");
  return false;
}

bool trv_call_report_argument_count(const trv_program_block& block, uint32_t count) {
  trv_runtime_error("invalid argument count: num_params=", static_cast<int32_t>(count),
                    ", fn_num_params=", static_cast<int32_t>(block.parameter_count),
                    ", fn_default_args=", static_cast<int32_t>(block.minimum_argument_count));
  return false;
}

bool trv_arguments_open(trv_task& task, int64_t count) {
  if (count < 0 || count > max_call_arguments) {
    trv_runtime_error("invalid argument list size ", count, ".");
    return false;
  }
  // The depth goes up once its list is ready: memory running out on the way leaves the task's
  // lists as they were.
  const size_t depth = static_cast<size_t>(task.argument_depth) + 1;
  // Lists are kept for reuse and only added when missing: with argument_depth 2 and two lists, the
  // new depth is 3, so two lists are pushed to reach size 4 and index 3 is used.
  while (task.argument_lists.size() <= depth) {
    task.argument_lists.push_back(trvptr_strong<trvvector_shared<trvvar_shared>>::from_new(
        new trvvector_shared<trvvar_shared>()));
  }
  std::vector<trvvar_shared>& list = *task.argument_lists[depth];
  // Clearing and then resizing gives `count` empty handles, whatever a previous call at this depth
  // left in the list.
  list.clear();
  list.resize(static_cast<size_t>(count));
  task.argument_depth = static_cast<int32_t>(depth);
  return true;
}

bool trv_call_prepare_other(trv_vm_context& caller, trvvar& callee, uint32_t argument_count) {
  switch (callee.type) {
    case TRVVAR_EXT_FUNCTION:
      return prepare_native(caller, callee, argument_count);
    case TRVVAR_CLASS_DEF:
      return prepare_constructor(caller, callee, argument_count);
    default:
      return trv_call_report_not_callable();
  }
}

bool trv_call_prepare_method(trv_vm_context& caller, trv_function_def& definition,
                             trvobject_base& object, uint32_t argument_count) {
  // This check reports nothing, unlike prepare_native, so the caller can retry on the ordinary
  // path.
  if (!count_fits(definition, argument_count)) return false;
  return open_native_call(caller, trvptr_strong<trv_function_def>::from(&definition),
                          trvptr_strong<trvobject_base>::from(&object), argument_count);
}

bool trv_call_method_now(trv_vm_context& caller, trv_function_def& definition,
                         trvobject_base& object) {
  // Only a method that accepts zero arguments can be called here.
  if (!count_fits(definition, 0)) return false;
  // The object lives through the call, whatever the call does to the value it came from.
  const trvptr_strong<trvobject_base> bound = trvptr_strong<trvobject_base>::from(&object);
  std::vector<trvvar_shared> no_arguments;
  store_result(*caller.task, trv_call_native(caller, definition, &object, no_arguments));
  return true;
}

bool trv_call_prepare_bound(trv_vm_context& caller, trv_program_block& block, trv_task* scope,
                            const trvptr_weak<trvobject_base>& bound_object,
                            uint32_t argument_count) {
  // A count that does not fit returns false without a report; a full frame stack still reports
  // "Maximum call depth exceeded."
  return trv_call_detail::script_count_fits(block, argument_count) &&
         trv_call_detail::open_script_call(caller, block, scope, bound_object, nullptr,
                                           argument_count);
}

void trv_call_store_any_argument(trv_vm_context& caller, uint32_t index, trvvar_shared& value) {
  trv_task& task = *caller.task;
  // An empty handle is rejected here, although trv_call_store_parameter could bind a by-reference
  // parameter to none for one.
  if (task.pending_calls.empty() || !value) {
    trv_runtime_error("invalid variable.");
    return;
  }
  const trv_pending_kind kind = task.pending_calls.back().kind;
  // A skipped call takes its arguments and drops them without any error.
  if (kind == trv_pending_skipped) return;
  if (kind == trv_pending_native) {
    const trv_native_call& call = task.native_calls.back();
    std::vector<trvvar_shared>& list = *task.argument_lists[static_cast<size_t>(call.depth)];
    if (index >= list.size()) {
      trv_runtime_error("index out of range!");
      return;
    }
    // Natives marked TRV_NATIVE_DEREF_ARGUMENTS receive the dereferenced value rather than a
    // reference.
    const bool deref = (call.definition->native_marker & TRV_NATIVE_DEREF_ARGUMENTS) != 0;
    list[index] = deref ? trvvar_deref_cheap(value.get()) : value;
    return;
  }
  // Any kind other than native or skipped is a script call, whose frame is the newest in prepared.
  trv_vm_context& frame = *task.prepared.back();
  if (index >= frame.block->local_count) {
    trv_runtime_error("index out of range!");
    return;
  }
  trv_call_store_parameter(frame, index, value, false);
}

void trv_call_execute_native(trv_vm_context& caller) {
  trv_task& task = *caller.task;
  if (task.pending_calls.empty()) {
    trv_runtime_error("no call was prepared.");
    return;
  }
  const trv_pending_kind kind = task.pending_calls.back().kind;
  // The pending entry is popped before its kind is acted on; a skipped call has no trv_native_call
  // to pop and yields none.
  task.pending_calls.pop_back();
  if (kind == trv_pending_skipped) {
    store_result(task, trvvar_new());
    return;
  }
  // The call is moved out and popped before running, so a native that prepares and executes nested
  // calls sees its own entry already gone.
  const trv_native_call call = std::move(task.native_calls.back());
  task.native_calls.pop_back();
  std::vector<trvvar_shared>& list = *task.argument_lists[static_cast<size_t>(call.depth)];
  trvvar_shared result = trv_call_native(caller, *call.definition, call.bound_object.get(), list);
  list.clear();
  // This undoes the increment made by trv_arguments_open when the call was opened.
  task.argument_depth = call.depth - 1;
  store_result(task, std::move(result));
}
