# A unity build compiles each target's sources in batches, so the system and library headers
# (GTK, WebKit, nlohmann/json, the standard library) are parsed once per batch, not once per file:
# much less CPU for a whole build, more for a change to one file (its whole batch recompiles).
# The builds of `make test` ask for it; a developer's build compiles file by file by default.
# Included before any target is defined (by the main and the fuzz CMakeLists.txt).
option(TARNEL_UNITY "Compile each target's sources in batches of TARNEL_UNITY_BATCH (unity build)" OFF)
# 32: a fifth less compiler time than batches of 8 for the launcher's builds, which still have
# enough batches to keep every core busy.
set(TARNEL_UNITY_BATCH 32 CACHE STRING "Sources per batch of a unity build")
if(TARNEL_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${TARNEL_UNITY_BATCH})
endif()
