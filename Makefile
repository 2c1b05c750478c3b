# Front door: make build | run | test | bench | install
.PHONY: all deps configure build build-tests build-asan run test bench install clean

CMAKE_FLAGS ?= -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
PREFIX ?= $(HOME)/.local
TEST_TARGETS = nimbalo nimbalo_e2e nimbalo_tests nimbalo_desktop_tests

all: build

deps:
	@scripts/deps.sh --check || scripts/deps.sh

configure: deps
	@cmake -S . -B build $(CMAKE_FLAGS) >/dev/null
	@mkdir -p web/vendor && cp -u node_modules/three/build/three.module.js web/vendor/

# The app alone: what `make run` and `make install` need.
build: configure
	@cmake --build build --target nimbalo

build-tests: configure
	@cmake --build build --target $(TEST_TARGETS)

build-asan: deps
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
