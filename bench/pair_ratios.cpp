/* The benchmark's statistic (pair_ratios.h) for bench/run, which has no
 * other:
 *
 *   pair_ratios [start-up | memory]
 *
 * Each line of the standard input is one pair: the program's figure, then
 * the floor's. It prints, separated by tabs, the pairs, the median ratio,
 * the interval's low and high ends and its confidence ("-" for each where
 * there is no interval), and with a figure named, the goal for it and the
 * verdict. Exits 1, saying why, where a floor figure is not above zero or
 * there is no pair. */
#include <cstdio>
#include <cstring>

#include "pair_ratios.h"

int main(int argc, char **argv)
{
    double goal = 0;
    if (argc == 2 && std::strcmp(argv[1], "start-up") == 0)
        goal = startUpGoal;
    else if (argc == 2 && std::strcmp(argv[1], "memory") == 0)
        goal = memoryGoal;
    else if (argc != 1) {
        std::fprintf(stderr, "usage: pair_ratios [start-up | memory]\n");
        return 2;
    }
    std::vector<std::pair<double, double>> pairs;
    double program = 0;
    double floor = 0;
    while (std::scanf("%lf %lf", &program, &floor) == 2) {
        if (floor <= 0) {
            std::fprintf(stderr, "pair_ratios: a floor figure of %g cannot divide\n", floor);
            return 1;
        }
        pairs.push_back({program, floor});
    }
    if (pairs.empty()) {
        std::fprintf(stderr, "pair_ratios: no pairs\n");
        return 1;
    }
    PairRatios ratios = RatiosOfPairs(pairs);
    std::printf("%zu\t%g\t", ratios.pairs, ratios.median);
    if (ratios.interval)
        std::printf("%g\t%g\t%g", ratios.low, ratios.high, ratios.confidence);
    else
        std::printf("-\t-\t-");
    if (goal > 0)
        std::printf("\t%.2f\t%s", goal, Verdict(ratios, goal));
    std::printf("\n");
    return 0;
}
