// Prints the computer's level figures: whole matches with no window (support/computer_arena.h).
// Usage: computer_figures [MATCHES]  (per pairing; 100 when not given)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "support/computer_arena.h"

// Each pairing is played by play_arena under its own settings and printed as two lines, the wins
// and then the cost of the computer's thinking. A stuck pairing does not stop the later ones: its
// line names where it stuck, and the exit status becomes 1.
int main(int argc, char* argv[]) {
  // A word that is not a number reads as 0 and is raised to 1 match.
  const int matches = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
  struct Pairing {
    const char* name;
    int p1_computer;
    int level;
  };
  const Pairing pairings[] = {
      {"scripted person vs level 1", 0, 1}, {"scripted person vs level 2", 0, 2},
      {"scripted person vs level 3", 0, 3}, {"level 1 vs level 3", 1, 3},
      {"level 2 vs level 2", 2, 2},
  };
  int status = 0;
  for (const Pairing& p : pairings) {
    kazum::test::ArenaConfig config;
    config.p1_computer = p.p1_computer;
    config.computer_level = p.level;
    config.matches = matches;
    // Each pairing has its own seed, the same on every run: 1001 for the person against level 1,
    // 1013 for level 1 against level 3.
    config.seed = 1000 + static_cast<std::uint64_t>(10 * p.p1_computer + p.level);
    const kazum::test::ArenaResult r = kazum::test::play_arena(config);
    // With no match finished the shares print as 0 instead of dividing by zero.
    const double total = r.matches > 0 ? r.matches : 1;
    std::printf(
        "%-28s  matches %3d  player 1 wins %5.1f %%  player 2 (computer) wins %5.1f %%  "
        "longest match %.0f s%s%s\n",
        p.name, r.matches, 100.0 * r.p1_wins / total, 100.0 * r.p2_wins / total,
        std::chrono::duration<double>(r.longest_match).count(), r.stuck ? "  STUCK on " : "",
        r.stuck ? r.stuck_on.c_str() : "");
    const double fight_s = std::chrono::duration<double>(r.fight_time).count();
    std::printf(
        "%-28s  the computer's reading and deciding: %.1f us per second of fight "
        "(%.4f %% of a core)\n",
        "", 1e6 * std::chrono::duration<double>(r.p2_thinking).count() / fight_s,
        100.0 * std::chrono::duration<double>(r.p2_thinking).count() / fight_s);
    if (r.stuck) status = 1;
  }
  return status;
}
