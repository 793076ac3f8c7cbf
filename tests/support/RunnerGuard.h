#pragma once

// What a test starts (a private bus, a keyring daemon, fake servers, the
// application under test and its tools) must not outlive the test program, even
// one that crashes or is killed, as the application's own children do not
// outlive it. A daemon started by a fixture does not know its test died, so the
// test program's first act splits it in two: a guard that only waits, and the
// runner, which runs the tests. The guard takes in every process the runner
// leaves orphaned and, when the runner ends, kills whatever of them is left, then
// ends as the runner did (its exit code, or its signal). The runner dies with the
// guard. A test program started by a test runs unguarded inside the guard of the
// program that started it.
namespace kovi::test {

// Returns in the runner (or at once where no guard can be made); in the guard it
// never returns.
void runUnderGuard();

// The variable that marks a process as already inside a guard; a test that needs
// a guard of its own for a child test program removes it from the child's environment.
inline constexpr char guardedRunnerVariable[] = "KOVI_TEST_RUNNER_GUARDED";

}
