// What the benchmarks read of a running process from /proc, and the
// quantiles they print.
#pragma once

#include <sys/types.h>

#include <vector>

// Write calls the process has made so far (all threads).
long long write_calls(pid_t pid);

// Times the process's threads have gone to sleep and been woken so far
// (their voluntary context switches, all threads together).
long long wake_ups(pid_t pid);

// A numeric field of /proc/<pid>/<file>, such as "VmHWM:"; -1 when absent.
long proc_field(pid_t pid, const char* file, const char* field);

// The p-quantile (0..1) of the values.
double percentile(std::vector<double> values, double p);
