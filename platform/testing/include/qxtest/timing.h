#pragma once
// Processor time for the tests that compare what an input costs with what one of a different
// shape or size costs: the time of the calling thread, so that other work on the machine counts
// little, and the least of a few runs, so that one slow run does not decide.
#include <time.h>

#include <algorithm>
#include <functional>

namespace qxtest {

inline double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The least processor time that one call of f takes over `runs` calls.
inline double LeastCpuSeconds(const std::function<void()>& f, int runs = 3) {
  double least = 1e30;
  for (int i = 0; i < runs; ++i) {
    const double start = ThreadCpuSeconds();
    f();
    least = std::min(least, ThreadCpuSeconds() - start);
  }
  return least;
}

}  // namespace qxtest
