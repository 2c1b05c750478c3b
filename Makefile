# Front door: make build | run | test | bench | install
.PHONY: all deps vendor configure build build-tests build-asan run test bench install clean

CMAKE_FLAGS ?= -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
PREFIX ?= $(HOME)/.local
TEST_TARGETS = nimbalo nimbalo_e2e nimbalo_tests nimbalo_desktop_tests

all: build

deps:
	@scripts/deps.sh --check || scripts/deps.sh

# three.js beside the pages (for the page tests), copied before CMake lists web/: copied after,
# it would change that list and make the first build configure again.
vendor: deps
	@mkdir -p web/vendor && cp -u node_modules/three/build/three.module.js web/vendor/

configure: vendor
	@cmake -S . -B build $(CMAKE_FLAGS) >/dev/null

# The app alone: what `make run` and `make install` need.
build: configure
	@cmake --build build --target nimbalo

build-tests: configure
	@cmake --build build --target $(TEST_TARGETS)

build-asan: vendor
	@cmake -S . -B build-asan $(CMAKE_FLAGS) -DNIMBALO_SANITIZE=ON >/dev/null
	@cmake --build build-asan --target nimbalo nimbalo_tests nimbalo_desktop_tests

run: build
	./build/nimbalo

test: build-tests build-asan
	@scripts/test.sh

bench: configure
	@cmake --build build --target nimbalo benchmarks
	@scripts/bench.sh

# The program alone (no tests, no benchmarks) into $(PREFIX)/bin, with its menu entry and icons
# under $(PREFIX)/share.
install: build
	@scripts/install.sh "$(PREFIX)" build/nimbalo

clean:
	rm -rf build build-asan web/vendor
