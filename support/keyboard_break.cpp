// The keyboard break, and the system's requests to stop, which the tools
// take alike. The platform reports them from a signal handler or from a
// thread of its own. While standard output's buffer is being changed, and
// while pach writes a patch, the break is held, so that standard output
// hands over only whole lines and never a line twice, and a patch is never
// cut in two; a held break ends the run as soon as the hold is released.

#include <atomic>
#include <thread>

#include "support/layer_internals.hpp"
#include "support/tool_support.hpp"

namespace {

enum BreakState : int { break_free, break_held, break_held_pending, breaking };
std::atomic<int> break_state{break_free};
static_assert(std::atomic<int>::is_always_lock_free, "the break handler may only use lock-free state");
// Holds within a hold, counted on the tool's own thread alone.
int hold_depth = 0;

[[noreturn]] void end_by_break()
{
    // May run in a signal handler: only the platform's write and end are used.
    hand_over_standard_output_at_break();
    end_process(255);
}

}  // namespace

void reset_keyboard_break()
{
    hold_depth = 0;
    break_state.store(break_free);
}

void hold_break()
{
    if (hold_depth++ > 0) return;  // held already
    int state = break_free;
    while (!break_state.compare_exchange_weak(state, break_held)) {
        // A break being carried out on another thread ends the process soon.
        if (state == breaking) std::this_thread::yield();
        state = break_free;
    }
}

void release_break()
{
    if (--hold_depth > 0) return;  // an outer hold goes on
    int state = break_held;
    if (break_state.compare_exchange_strong(state, break_free)) return;
    break_state.store(breaking);  // a break came while the buffer was changed
    end_by_break();
}

bool break_waiting() { return break_state.load() == break_held_pending; }

void on_keyboard_break()
{
    int state = break_state.load();
    for (;;) {
        if (state == break_free) {
            if (break_state.compare_exchange_weak(state, breaking)) end_by_break();
        } else if (state == break_held) {
            if (break_state.compare_exchange_weak(state, break_held_pending)) return;
        } else {
            return;  // already on its way, or the tool is ending anyway
        }
    }
}
