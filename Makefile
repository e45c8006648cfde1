# Thin wrapper over CMake. `make play` and `make test` do all the set-up themselves.
JOBS      ?= $(shell nproc)
BUILD     ?= build
ASAN      ?= build-asan
TSAN      ?= build-tsan
FUZZBUILD ?= build-fuzz
WINDOWS   ?= build-windows
FUZZ_SECONDS ?= 600
CMAKE_FLAGS ?=

.PHONY: all deps build play test test-release test-asan test-tsan bench fuzz clean windows

all: build

deps:
	@scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# With a display the game opens its window; without one it flies a short headless run
# and writes screenshots.
play: build
	@scripts/play.sh $(BUILD)

test: deps windows test-release test-asan test-tsan

test-release:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan:
	cmake -S . -B $(ASAN) -DSKORREL_SANITIZE=ON -DSKORREL_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(ASAN) -j $(JOBS)
	ctest --test-dir $(ASAN) --output-on-failure -j $(JOBS)

# Only the threaded tests run under ThreadSanitizer (labelled "threads"), so only they are
# built: a test's target has the test's name.
test-tsan:
	cmake -S . -B $(TSAN) -DSKORREL_TSAN=ON -DSKORREL_BENCH=OFF -DSKORREL_SDL=OFF $(CMAKE_FLAGS)
	targets=$$(ctest --test-dir $(TSAN) -N -L threads | sed -n 's/^ *Test *#[0-9]*: *//p'); \
	  if [ -n "$$targets" ]; then cmake --build $(TSAN) -j $(JOBS) --target $$targets; fi
	ctest --test-dir $(TSAN) --output-on-failure -j $(JOBS) -L threads --no-tests=ignore

# skorrel.exe and skorrel-tool.exe for 32-bit (i686) and 64-bit (x86_64) Windows, each with
# the asset archive beside it in $(WINDOWS)/<arch> (and the Wine tests' window helper); the
# host's skorrel-assets makes the archive.
windows: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target skorrel-assets
	for arch in i686 x86_64; do \
	  cmake -S . -B $(WINDOWS)/$$arch -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-$$arch.cmake \
	    -DCMAKE_BUILD_TYPE=Release -DSKORREL_TESTS=OFF -DSKORREL_BENCH=OFF -DSKORREL_SDL=OFF \
	    -DSKORREL_HOST_ASSETS=$(abspath $(BUILD))/skorrel-assets && \
	  cmake --build $(WINDOWS)/$$arch -j $(JOBS) --target skorrel skorrel-tool assets resizewindow || exit 1; \
	done

bench: build
	@scripts/bench.sh $(BUILD)

fuzz: deps
	cmake -S . -B $(FUZZBUILD) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DSKORREL_FUZZ=ON -DSKORREL_SANITIZE=ON -DSKORREL_TESTS=OFF -DSKORREL_BENCH=OFF -DSKORREL_SDL=OFF
	cmake --build $(FUZZBUILD) -j $(JOBS)
	@scripts/fuzz.sh $(FUZZBUILD) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(ASAN) $(TSAN) $(FUZZBUILD) $(WINDOWS)
