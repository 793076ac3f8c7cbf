#pragma once

// Seconds of the monotonic clock (CLOCK_MONOTONIC: it does not count system
// sleep and never jumps with the wall clock). Durations and throttles are
// differences of two readings.
double systemUptime();
