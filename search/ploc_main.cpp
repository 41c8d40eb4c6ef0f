/*
 * Runs run_ploc through run_tool, whose result is the exit status.
 */
#include "search/front_end.hpp"
#include "support/tool_support.hpp"

int main(int argc, char** argv) { return run_tool(argc, argv, run_ploc); }
