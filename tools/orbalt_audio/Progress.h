#pragma once

#include <cstdio>

// The tool's progress on standard output, as the plug-in reads it: "PROGRESS:<done>/<total>".
constexpr int kProgressSteps = 20;

inline void printProgress(int done) {
    std::printf("PROGRESS:%d/%d\n", done, kProgressSteps);
    std::fflush(stdout);
}

// Reports the fractions of a piece of work as the progress steps first .. last.
class ProgressSpan {
  public:
    ProgressSpan(int first, int last) : first_(first), last_(last), shown_(first) {}
    void start() const { printProgress(first_); }
    void at(double fraction) {
        const int step = first_ + static_cast<int>(fraction * (last_ - first_));
        // A span's last step is the next span's first, and the last of all is printed once the
        // work is written.
        if (step > shown_ && step < last_) printProgress(shown_ = step);
    }

  private:
    int first_, last_, shown_;
};
