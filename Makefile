# A thin front over the CMake presets. `make demo` and `make test` are the
# two commands a sysop needs; both install the toolchain first when it is
# missing (as root) or say what to install.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps build demo test sanitize test-sanitize fuzz bench clean

all: build

deps:
	@scripts/ensure-deps

build: deps
	cmake --preset default
	cmake --build --preset default -j $(JOBS)

demo: build
	@scripts/run-demo build

test: build
	ctest --preset default -j $(JOBS)

sanitize: deps
	cmake --preset sanitize
	cmake --build --preset sanitize -j $(JOBS)

test-sanitize: sanitize
	ctest --preset sanitize -j $(JOBS)

fuzz: deps
	@scripts/ensure-deps fuzz
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)

bench: build
	@scripts/bench build

clean:
	rm -rf build build-sanitize build-fuzz
