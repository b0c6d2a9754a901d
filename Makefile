# The two commands: `make run` and `make test`. Both install what is missing first.
BUILD_DIR ?= build
RELEASE_DIR ?= build-release
JOBS ?= $(shell nproc)

.PHONY: run test fuzz deps frontend backend release clean

deps:
	@bash scripts/install-deps.sh

frontend: deps
	@bash scripts/build-frontend.sh

# The test-hook build's front end carries the kit page (?kit), photographed by the tests. The
# page is built after the configure, with that build folder's settings (home origin, client id,
# CurseForge key: set once, as CMake cache values, e.g. CMAKE_ARGS=-DTARNEL_HOME_ORIGIN=...).
# It is compiled for a short build (-O1, line tables only, a unity build): the tests build it on
# every run. For many small changes, UNITY=OFF (`make backend UNITY=OFF`, `make test UNITY=OFF`)
# recompiles only the files changed, not their whole batch.
UNITY ?= ON
TEST_BUILD_FLAGS = -DTARNEL_UNITY=$(UNITY) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
backend: export TARNEL_FRONTEND_KIT = 1
backend: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DTARNEL_TEST_HOOKS=ON $(TEST_BUILD_FLAGS) $(CMAKE_ARGS) >/dev/null
	@bash scripts/build-backend.sh $(BUILD_DIR) $(JOBS)

# The launcher as players get it: no test hooks compiled in.
release: deps
	@cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNEL_TEST_HOOKS=OFF -DTARNEL_BUILD_TESTS=OFF $(CMAKE_ARGS) >/dev/null
	@bash scripts/build-frontend.sh $(RELEASE_DIR)
	@cmake --build $(RELEASE_DIR) --target tarnel-launcher -j $(JOBS)

run: release
	@bash scripts/run-launcher.sh $(RELEASE_DIR)/tarnel-launcher

# The suites that need only the sources start beside the test-hook build (scripts/run-tests.sh).
test: deps
	@bash scripts/run-tests.sh $(BUILD_DIR) $(MAKE) --no-print-directory backend

# The fuzz targets for longer (FUZZ_SECONDS each, 600 by default) than the short run of `make test`.
fuzz: deps
	@FUZZ_SECONDS=$${FUZZ_SECONDS:-600} bash tests/e2e/run-fuzz.sh

clean:
	rm -rf $(BUILD_DIR) $(RELEASE_DIR) build-fuzz build-asan frontend/dist
