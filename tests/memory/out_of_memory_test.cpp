// Programs run with one allocation failing, each allocation of a run in turn. However the module
// meets it (the failing instruction stops its frame with "Out of memory.", a walk over entries
// ends, a report goes without its text, a destructor that cannot start is skipped), nothing
// escapes the task loop, nothing ends the process, and nothing the run made outlives it.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "host/assembler.h"
#include "host/runtime_driver.h"
#include "host/task_loop.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/linked_module.h"
#include "vm/log_base.h"
#include "vm/task.h"

namespace {

// Program files that run on the script thread alone: the failing allocation counts the
// allocations of every thread, and a worker's would make the count differ from run to run.
constexpr std::string_view programs[] = {
    "callback_errors",
    "callback_fresh_parameters",
    "callbacks_editing",
    "class_destructors",
    "class_operators",
    "closures",
    "destructor_refused_for_depth",
    "errors",
    "json_bool_rings",
    "layouts",
    "member_reference_cycle",
    "out_of_memory",
    "release_during_merge",
    "teardown_during_member_write",
    "unwound_pending_calls",
};

std::string program_text(std::string_view name) {
  std::ifstream file(std::string(TRV_PROGRAMS_DIR "/") + std::string(name) + ".tasm");
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Every report is made, as the reports' own need of memory is part of what is tested, and
// dropped; the task loop's reports of tasks left waiting for what will never come are counted.
class discarding_logger : public trv_log_base {
 public:
  discarding_logger() { mask = 0xFFFFFFFFu; }
  void info(std::string_view) override {}
  void warning(std::string_view) override {}
  void error(std::string_view text) override {
    if (text.starts_with("Deadlock")) ++deadlocks;
  }
  void debug(std::string_view) override {}
  void category_16(std::string_view) override {}
  void category_32(std::string_view) override {}

  size_t deadlocks = 0;
};

// Runs `text` on a fresh runtime, as trvrun does, with allocation `failing` of the task loop's
// run failing when one is given; whether it failed (the run made that many allocations).
bool run(const std::string& text, std::optional<size_t> failing) {
  trvhost::runtime_driver driver("out_of_memory_test");
  driver.take_ownership();
  const trvhost::assembled_program program =
      trvhost::assemble(text, "program.tasm", trv_linked_native);
  trvhost::task_loop loop(driver);
  const trvptr_strong<trv_task> root = trv_task_for_block(program.root);
  if (failing) failing_allocation::arm(*failing);
  EXPECT_NO_THROW(loop.run(root));
  return failing_allocation::disarm();
}

TEST(OutOfMemory, EveryAllocationOfARunFailingInTurnLeavesNothingBehind) {
  trv_build_linked_namespaces();
  trv_thread_local& thread = trv_get_thread_local();
  auto* logger = new discarding_logger();
  const trvptr_strong<trv_log_base> previous =
      std::exchange(thread.logger, trvptr_strong<trv_log_base>::from_new(logger));
  std::streambuf* const output = std::cout.rdbuf(nullptr);  // printing is dropped too
  for (std::string_view name : programs) {
    const std::string text = program_text(name);
    ASSERT_FALSE(text.empty()) << name;
    run(text, std::nullopt);  // what a run makes once and keeps is made now
    size_t failures = 0;
    for (size_t failing = 0; run(text, failing); ++failing) {
      ++failures;
      const size_t live = failing_allocation::live_blocks();
      if (!run(text, failing)) break;
      // A road taken for the first time may keep what it made for the next (a list of the
      // thread's grown once): the same failure again shows what is lost each time.
      EXPECT_EQ(failing_allocation::live_blocks(), live) << name << ", allocation " << failing;
      // Whatever failed, what waits for it goes on: a walk over entries ends, and its caller
      // resumes with what the walk gathered.
      EXPECT_EQ(std::exchange(logger->deadlocks, 0), 0u) << name << ", allocation " << failing;
    }
    EXPECT_GT(failures, 20u) << name;
  }
  std::cout.rdbuf(output);
  thread.logger = previous;
}

}  // namespace
