// The pause after a sampling cycle. A cycle asks the display server several questions in a few
// milliseconds, then rests for the whole sampling interval. Work that keeps the server busy for a
// while (a screenshot's grab, above all the first one, which also sets up its connection and
// shared memory) starts right after a cycle, in that rest, and so never delays a probe.
#pragma once

namespace orbanel {

// Called by the sampling thread after each cycle.
void note_sampling_cycle_done();

// Returns once the next cycle has ended, or at once when no sampling goes on (none has ended
// within the last two intervals). Waits at most a little over one interval.
void wait_for_sampling_pause();

}  // namespace orbanel
