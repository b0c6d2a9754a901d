# The two commands: `make run` and `make test`. Both install what is missing first.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: run test deps frontend backend clean

deps:
	@bash scripts/install-deps.sh

frontend: deps
	@bash scripts/build-frontend.sh

backend: frontend
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DTARNEL_TEST_HOOKS=ON >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: backend
	@bash scripts/run-launcher.sh $(BUILD_DIR)/tarnel-launcher

test: backend
	@bash scripts/run-tests.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) frontend/dist
