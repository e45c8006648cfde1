# Thin wrapper over CMake. `make play` and `make test` do all the set-up themselves.
JOBS      ?= $(shell nproc)
BUILD     ?= build
ASAN      ?= build-asan
TSAN      ?= build-tsan
FUZZBUILD ?= build-fuzz
WEB       ?= build-web
WINDOWS   ?= build-windows
FUZZ_SECONDS ?= 600
CMAKE_FLAGS ?=

.PHONY: all deps build play test test-release test-asan test-tsan bench fuzz clean web play-web test-web bench-web windows

# The targets run one after another, dependencies first, even under make -j: each build
# below is already spread over $(JOBS) jobs, and several share the build folder.
.NOTPARALLEL:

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

test: deps windows test-release test-asan test-tsan test-web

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

# The browser build with Debian's emscripten, whose link step needs Debian's Node.js
# modules; the asset archive comes from the native build.
EMENV = NODE_PATH=/usr/share/nodejs
web: build
	$(EMENV) emcmake cmake -S . -B $(WEB) -C src/shell/web/settings.cmake $(WEBFLAGS) >/dev/null
	$(EMENV) cmake --build $(WEB) -j $(JOBS) --target skorrel-web $(WEBTARGETS)
	cp $(BUILD)/skorrel.zip $(WEB)/

play-web: web
	@scripts/serve-web.py $(WEB)

# The unit tests that need no device and skorrel-tool against the native one, under
# Node.js, then the page in headless Chromium. The pool's tests start from a pool without
# workers, so they run in a process of their own.
test-web:
	$(MAKE) web WEBFLAGS=-DSKORREL_WEB_TESTS=ON WEBTARGETS="skorrel-node-tests skorrel-tool"
	cd $(WEB) && node --no-experimental-fetch skorrel-node-tests.js --gtest_brief=1 --gtest_filter=-Pool.*
	cd $(WEB) && node --no-experimental-fetch skorrel-node-tests.js --gtest_brief=1 --gtest_filter=Pool.*
	/usr/bin/python3 tests/web/test_tool.py $(WEB) $(BUILD)
	/usr/bin/python3 tests/web/test_web.py $(WEB) $(BUILD)

bench-web: web
	/usr/bin/python3 bench/web/bench_web.py $(WEB) $(BUILD)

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
	rm -rf $(BUILD) $(ASAN) $(TSAN) $(FUZZBUILD) $(WEB) $(WINDOWS)
