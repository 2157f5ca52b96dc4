# Thin wrappers over CMake. `make demo` and `make test` are the two commands a
# new user types; both check for the build tools first.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
# make bench SCALE=4000000 adds tables of that many records to the benchmarks.
SCALE ?=
# make bench KEEP=DIR makes the data sets in DIR (or reuses those there).
KEEP ?=

.PHONY: all tools configure build test demo demo-timecost bench clean

all: build

tools:
	@sh scripts/check-tools.sh

$(BUILD)/build.ninja: | tools
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

configure: tools $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo: build
	@sh scripts/demo.sh $(BUILD) jobcost

demo-timecost: build
	@sh scripts/demo.sh $(BUILD) timecost

bench: build
	@COSTREL_BENCH_SCALE=$(SCALE) COSTREL_BENCH_KEEP=$(KEEP) sh scripts/bench.sh $(BUILD)

clean:
	rm -rf $(BUILD)
