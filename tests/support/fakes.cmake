# The fakes of the platform's seams (the clock, the programs a run starts:
# tests/support/fake_clock.h, fake_runner.h), headers without a test
# framework, shared by the tests, the benchmarks and the fuzz targets.
include_guard(GLOBAL)
add_library(gatefakes INTERFACE)
target_link_libraries(gatefakes INTERFACE gatecommon)
