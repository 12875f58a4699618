# A thin front over the CMake presets. `make demo` and `make test` are the
# two commands a sysop needs, `make install` puts the programs in place;
# each installs the toolchain first when it is missing (as root) or says
# what to install.
#
#   make demo        the programs alone (no tests, no GoogleTest) in
#                    build-release/, then the demo board run
#   make test        the development build in build/ and every test
#   make install     the programs, man pages, units, completion, documentation
#                    and examples, under PREFIX (default /usr/local), staged in
#                    DESTDIR if set
#   make uninstall   removes exactly what make install with the same DESTDIR
#                    and PREFIX put there
#   make deb         the Debian package, build-deb/kavel_VERSION_ARCH.deb,
#                    built with the distribution's flags and checked by lintian
#   make windows     pelorvan.exe, kavel.exe and mkboard.exe for Windows,
#                    cross-built with mingw-w64 (no tests, no GoogleTest),
#                    in build-windows-release/
#   make windows-dist  those, in kavel-VERSION-win64.zip for a sysop
#   make test-windows  the Windows build with its tests (build-windows/),
#                    run under wine
# The sub-makes (cmake --build runs make) keep quiet about directories.
MAKEFLAGS += --no-print-directory
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
DESTDIR ?=
# Where the programs alone are built (the release preset's directory).
RELEASE_BUILD ?= build-release

.PHONY: all deps test-deps build release demo test sanitize test-sanitize fuzz bench \
        install uninstall deb windows windows-dist test-windows clean

all: build

deps:
	@scripts/ensure-deps

test-deps:
	@scripts/ensure-deps test

build: test-deps
	cmake --preset default
	cmake --build --preset default -j $(JOBS)

# Configured for PREFIX: the man pages and the units name the installed paths.
release: deps
	cmake --preset release -B "$(RELEASE_BUILD)" -DCMAKE_INSTALL_PREFIX="$(PREFIX)"
	cmake --build "$(RELEASE_BUILD)" -j $(JOBS) --target pelorvan mkboard kavel

demo: release
	@scripts/run-demo "$(RELEASE_BUILD)"

test: build
	ctest --preset default -j $(JOBS)

install: release
	DESTDIR="$(DESTDIR)" cmake --install "$(RELEASE_BUILD)"
	@DESTDIR="$(DESTDIR)" PREFIX="$(PREFIX)" scripts/uninstall --record "$(RELEASE_BUILD)"

uninstall:
	@DESTDIR="$(DESTDIR)" PREFIX="$(PREFIX)" scripts/uninstall "$(RELEASE_BUILD)"

deb:
	@JOBS="$(JOBS)" scripts/make-deb

sanitize: test-deps
	cmake --preset sanitize
	cmake --build --preset sanitize -j $(JOBS)

test-sanitize: sanitize
	ctest --preset sanitize -j $(JOBS)

fuzz:
	@scripts/ensure-deps fuzz
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)

bench: build
	@scripts/bench build

# The Windows programs, cross-built; test-windows builds and runs the
# suites under wine (each installs what is missing).
windows:
	@scripts/test-windows --build-only

windows-dist: windows
	@scripts/windows-dist build-windows-release

test-windows:
	@scripts/test-windows

clean:
	rm -rf build build-release build-sanitize build-fuzz build-windows build-windows-release build-deb
