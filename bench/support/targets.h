#pragma once
// The targets of a benchmark program: each check prints its figure beside its target with
// MET or MISSED, and exitCode() is non-zero once any target was missed, so that a run of
// every program can report the misses. A figure that has no target is printed as such.

#include <cstdio>

namespace ketravo::bench {

class Targets
{
public:
    // "<what>: <value> <unit> (target <= <limit> <unit>) MET"
    bool atMost(const char* what, double value, double limit, const char* unit)
    {
        return _report(what, value, "<=", limit, unit, value <= limit);
    }

    bool below(const char* what, double value, double limit, const char* unit)
    {
        return _report(what, value, "<", limit, unit, value < limit);
    }

    bool atLeast(const char* what, double value, double limit, const char* unit)
    {
        return _report(what, value, ">=", limit, unit, value >= limit);
    }

    // A cost per item that stays flat as the items grow: the largest scale's cost is at
    // most `factor` times the smallest's.
    bool flat(const char* what, double smallest, double largest, double factor)
    {
        return atMost(what, largest / smallest, factor, "x the smallest scale's");
    }

    // "<what>: <value> <unit> (no target)"
    void figure(const char* what, double value, const char* unit)
    {
        const char* space = *unit == '\0' ? "" : " ";
        std::printf("%s: %.4g%s%s (no target)\n", what, value, space, unit);
        std::fflush(stdout);
    }

    int exitCode() const { return _missed == 0 ? 0 : 1; }

private:
    bool _report(const char* what, double value, const char* relation, double limit,
                 const char* unit, bool met)
    {
        const char* space = *unit == '\0' ? "" : " ";
        std::printf("%s: %.4g%s%s (target %s %.4g%s%s) %s\n", what, value, space, unit, relation,
                    limit, space, unit, met ? "MET" : "MISSED");
        std::fflush(stdout);
        _missed += met ? 0 : 1;
        return met;
    }

    int _missed = 0;
};

} // namespace ketravo::bench
