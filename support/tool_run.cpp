// How a tool starts and how it ends: each subject set as a new process has
// it, and the process ended through the platform with a status.

#include <cstdlib>

#include "support/layer_internals.hpp"
#include "support/tool_support.hpp"

void end_process(int status)
{
    platform.terminate(status);
    std::abort();  // a platform's terminate never comes back
}

void start_tool(int argc, char** argv)
{
    // Everything as a new process has it, also for a tool run again in one
    // process (the fuzz targets do).
    clear_failure();
    reset_keyboard_break();
    reset_open_mode();
    take_arguments(argc, argv);
    start_standard_output();
    platform.install_handlers(on_keyboard_break);
}

int run_tool(int argc, char** argv, void (*main_routine)())
{
    start_tool(argc, argv);
    main_routine();
    end_process(0);  // main routines end through exit_tool(); this is never reached
}

void exit_tool(int status)
{
    hold_break();  // the tool is ending anyway; a break now changes nothing
    bool result_line_at_risk = result_line_waiting();
    int code = hand_over_standard_output();
    if (code != 0 && result_line_at_risk && status == 0) status = code;
    end_process(status);
}
