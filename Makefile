# Varnhold: `make run` builds and starts the app, `make test` builds and runs every test.
BUILD_DIR ?= build
BUILD_TYPE ?= Release
JOBS ?= $(shell nproc)

.PHONY: all deps configure build run test bench sanitize fuzz clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@./$(BUILD_DIR)/src/app/varnhold

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

bench: build
	@bash scripts/run-benchmarks.sh $(BUILD_DIR)

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer
# (SANITIZE_CXX=clang++ builds it with clang).
SANITIZE_CXX ?= g++
sanitize: deps
	@bash scripts/sanitize.sh build-sanitize $(SANITIZE_CXX) $(JOBS)

# Every libFuzzer harness for FUZZ_SECONDS each, side by side, over seeds from the tests.
FUZZ_SECONDS ?= 60
fuzz: deps
	@bash scripts/fuzz.sh build-fuzz $(FUZZ_SECONDS) $(JOBS)

clean:
	@rm -rf $(BUILD_DIR) build-sanitize build-fuzz
