#pragma once
// The seeded random testers' driver: a sequence of steps per seed, the seeds to run (a fixed
// slice in CI; CLIPWAVE_LONG=1 runs CLIPWAVE_SEEDS=first-last, default 1-1000000, for
// CLIPWAVE_LONG_SECONDS, default 600), and on a failure the seed and the shortest failing
// sequence that removing steps can reach. CLIPWAVE_TRACE=1 prints each step as it runs.
#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace random_testing {

struct Op {
  int kind = 0;
  int a = 0, b = 0, c = 0, d = 0;
  std::string s = {};
};

using Sequence = std::vector<Op>;
// Runs a sequence on fresh components; the failure ("step n: ...") or empty.
using Runner = std::function<std::string(const Sequence&, uint32_t seed)>;

inline bool Tracing() { return qEnvironmentVariableIntValue("CLIPWAVE_TRACE") != 0; }

// The shortest failing sequence that removing chunks of steps (halves down to single steps)
// can reach from a failing one.
inline Sequence Shrink(Sequence seq, uint32_t seed, const Runner& run) {
  for (size_t chunk = std::max<size_t>(1, seq.size() / 2); chunk >= 1;) {
    bool removed = false;
    for (size_t at = 0; at + chunk <= seq.size();) {
      Sequence shorter = seq;
      shorter.erase(shorter.begin() + at, shorter.begin() + at + chunk);
      if (!run(shorter, seed).empty()) {
        seq = shorter;
        removed = true;
      } else {
        at += chunk;
      }
    }
    if (!removed) {
      if (chunk == 1) break;
      chunk /= 2;
    }
  }
  return seq;
}

// A crash in a long run names the seed it happened in: the line is written before each seed
// and printed by the fatal signal's handler (write is safe there). Sanitizer builds keep their
// own reports.
namespace detail {
inline char g_crashLine[160];
inline volatile std::sig_atomic_t g_crashLineLength = 0;
inline void PrintCrashLine(int sig) {
  if (g_crashLineLength > 0) (void)!::write(2, g_crashLine, size_t(g_crashLineLength));
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif
struct CrashLine {
  static constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
  void (*before[5])(int) = {};
  CrashLine() {
    if (kSanitized) return;
    for (int i = 0; i < 5; ++i) before[i] = std::signal(kSignals[i], PrintCrashLine);
  }
  ~CrashLine() {
    g_crashLineLength = 0;
    if (kSanitized) return;
    for (int i = 0; i < 5; ++i) std::signal(kSignals[i], before[i] == SIG_ERR ? SIG_DFL : before[i]);
  }
  void Seed(const char* component, uint32_t seed) {
    g_crashLineLength = 0;
    const int n = std::snprintf(g_crashLine, sizeof g_crashLine, "\n%s: fatal signal in seed %u\n", component, seed);
    g_crashLineLength = std::clamp(n, 0, int(sizeof g_crashLine) - 1);
  }
};
}  // namespace detail

struct Slice {
  uint32_t first, last;
  double seconds;
  bool longRun;
};

inline Slice SeedsToRun(uint32_t ciFirst, uint32_t ciLast) {
  if (qEnvironmentVariableIntValue("CLIPWAVE_LONG") == 0) return {ciFirst, ciLast, 1e9, false};
  Slice s{1, 1000000, 600, true};
  const QString seeds = qEnvironmentVariable("CLIPWAVE_SEEDS");
  if (const auto dash = seeds.indexOf('-'); dash > 0) {
    s.first = seeds.left(dash).toUInt();
    s.last = seeds.mid(dash + 1).toUInt();
  }
  if (qEnvironmentVariableIsSet("CLIPWAVE_LONG_SECONDS")) s.seconds = qEnvironmentVariable("CLIPWAVE_LONG_SECONDS").toDouble();
  return s;
}

// Runs the seeds of the slice: each seed's sequence from `generate`; the first failure is
// shrunk and reported with its seed and steps.
inline void RunSeeds(const char* component, uint32_t ciFirst, uint32_t ciLast,
              const std::function<Sequence(std::mt19937&, uint32_t)>& generate, const Runner& run,
              const std::function<std::string(const Op&)>& describe) {
  const Slice slice = SeedsToRun(ciFirst, ciLast);
  QElapsedTimer clock;
  clock.start();
  uint64_t seeds = 0, steps = 0;
  detail::CrashLine crashLine;
  for (uint32_t seed = slice.first; seed <= slice.last && clock.elapsed() < slice.seconds * 1000; ++seed) {
    crashLine.Seed(component, seed);
    std::mt19937 rng(seed);
    const Sequence seq = generate(rng, seed);
    if (Tracing()) std::fprintf(stderr, "%s seed %u\n", component, seed);
    const std::string failure = run(seq, seed);
    ++seeds;
    steps += seq.size();
    if (!failure.empty()) {
      const Sequence shortest = Shrink(seq, seed, run);
      std::ostringstream text;
      text << component << " seed " << seed << ": " << failure << "\nshortest failing sequence ("
           << shortest.size() << " of " << seq.size() << " steps; it fails with: " << run(shortest, seed) << "):\n";
      for (size_t i = 0; i < shortest.size(); ++i) text << "  " << i << ": " << describe(shortest[i]) << "\n";
      ADD_FAILURE() << text.str();
      return;
    }
    if (seed == slice.last) break;
  }
  std::fprintf(stderr, "%s: %llu seeds, %llu steps, %.1f s\n", component, (unsigned long long)seeds,
               (unsigned long long)steps, clock.elapsed() / 1000.0);
}

inline void Pump() { QCoreApplication::processEvents(); }

}  // namespace random_testing
