#pragma once
// The production's own assets for the benchmarks that draw its scenes: built once per run
// into a temporary folder and mounted from there, so that they run from any directory.

// True once the assets are mounted; false, after a message on the standard error stream,
// when they cannot be made or mounted.
bool bench_production_assets();
