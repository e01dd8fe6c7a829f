// The benchmark's measure of the framework: with --static-copy, in-memory
// copies of the core and fabric tables, taken at start, served beside them.
// The copies are the benchmark's (bench/agentx/static_copy.cpp), built only
// with the benchmarks (SYSMGRCMI_BENCHMARKS); every other build takes
// static_copy_none.cpp, which adds nothing.
#pragma once

namespace CLI {
class App;
}

namespace agentx {

class RowSource;

// Adds --static-copy to the command line.
void add_static_copy_option(CLI::App &app);

// Registers the copies of cores and fabric when --static-copy was given;
// false when a registration failed.
bool register_static_copies(RowSource *cores, RowSource *fabric);

}  // namespace agentx
