// The keyboard break. The platform reports it from a signal handler or from
// a thread of its own. While standard output's buffer is being changed the
// break is held, so that it hands over only whole lines and never a line
// twice; a held break ends the run as soon as the change is done.

#include <atomic>
#include <thread>

#include "support/layer_internals.hpp"

namespace {

enum BreakState : int { break_free, break_held, break_held_pending, breaking };
std::atomic<int> break_state{break_free};
static_assert(std::atomic<int>::is_always_lock_free, "the break handler may only use lock-free state");

[[noreturn]] void end_by_break()
{
    // May run in a signal handler: only the platform's write and end are used.
    hand_over_standard_output_at_break();
    end_process(255);
}

}  // namespace

void reset_keyboard_break() { break_state.store(break_free); }

void hold_break()
{
    int state = break_free;
    while (!break_state.compare_exchange_weak(state, break_held)) {
        // A break being carried out on another thread ends the process soon.
        if (state == breaking) std::this_thread::yield();
        state = break_free;
    }
}

void release_break()
{
    int state = break_held;
    if (break_state.compare_exchange_strong(state, break_free)) return;
    break_state.store(breaking);  // a break came while the buffer was changed
    end_by_break();
}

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
