// Waiting for the run's record writer in tests and test programs: on its
// status snapshot, with a bound that only a writer that never runs reaches.
#pragma once

#include <chrono>
#include <thread>

#include "acquisition/RunDataFiles.h"

namespace vondrel::testing {

// Whether the writer has done every job handed to it (false only when stuck).
inline bool WriterIdle() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (RunFileWriterStatus().jobs > 0) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// One window recorded and written: what the writer reported for it (and
// anything it had not reported before).
inline RecordingResult RecordAndWrite(AcquisitionState& st, int16_t body_bends_mode) {
    RecordingResult r = RecordWindow(st, body_bends_mode);
    if (!WriterIdle()) {
        ++r.failed;
        r.messages.push_back("the run's writer is stuck");
    }
    RecordingResult later = TakeRunFileReports(st);
    r.written += later.written;
    r.failed += later.failed;
    r.unwritten += later.unwritten;
    for (auto& m : later.messages) r.messages.push_back(std::move(m));
    return r;
}

}  // namespace vondrel::testing
