#pragma once

namespace campaign {

// Keeps the calling thread, and every thread it starts from then on, on one processor that no other
// campaign process has taken; a lock file per processor, held until the process ends, tells them
// apart. The simulated stations hand every report from thread to thread, and on one processor
// those hand-overs cost about a third less than across two. Does nothing where only one processor
// is allowed or all are taken. Returns the processor, or -1; the choice is made once per process.
int KeepToAFreeProcessor();

}  // namespace campaign
