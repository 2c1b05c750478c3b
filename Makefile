# Front door: make build | run | test | bench | install
.PHONY: all deps build build-asan run test bench install clean

CMAKE_FLAGS ?= -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
PREFIX ?= $(HOME)/.local

all: build

deps:
	@scripts/deps.sh --check || scripts/deps.sh

build: deps
	@cmake -S . -B build $(CMAKE_FLAGS) >/dev/null
	@cmake --build build
	@mkdir -p web/vendor && cp -u node_modules/three/build/three.module.js web/vendor/

build-asan: deps
	@cmake -S . -B build-asan $(CMAKE_FLAGS) -DNIMBALO_SANITIZE=ON >/dev/null
	@cmake --build build-asan --target nimbalo_tests nimbalo_desktop_tests nimbalo

run: build
	./build/nimbalo

test: build build-asan
	@scripts/test.sh

bench: build
	@scripts/bench.sh

# The program alone (no tests, no benchmarks) into $(PREFIX)/bin, with its menu entry and icons
# under $(PREFIX)/share.
install: deps
	@cmake -S . -B build $(CMAKE_FLAGS) >/dev/null
	@cmake --build build --target nimbalo
	@scripts/install.sh "$(PREFIX)" build/nimbalo

clean:
	rm -rf build build-asan web/vendor
