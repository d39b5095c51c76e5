# make run   builds the program and starts it in run/, a working folder with the screen images
# make test  builds everything and runs every test, then again under ASan+UBSan with the fuzzers
# make bench builds and runs the benchmarks
# Each target first installs the Debian packages it needs (apt-get, through sudo when not root).

SHELL := /bin/bash
JOBS  ?= $(shell nproc)
SUDO  := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

PACKAGES := build-essential cmake pkg-config clang libclang-rt-14-dev \
            libncurses-dev ncurses-base libvterm-dev googletest libgtest-dev libgmock-dev \
            libbenchmark-dev cups cups-client cups-bsd cups-core-drivers

.PHONY: all deps build run test test-plain test-sanitize bench clean

all: build

deps:
	@missing=$$(for p in $(PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing Debian packages:" $$missing; \
	  $(SUDO) apt-get update -q && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -q $$missing; \
	else echo "Debian packages: all present"; fi

build: deps
	@echo "Configuring and building build/ (g++)"
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build -j $(JOBS)

run: build
	@echo "Preparing run/ with the screen images; PRINT comes first on the search path"
	mkdir -p run
	cp build/BEGIN.BSV build/TALVORIN.BSV run/
	cd run && PATH="$(CURDIR)/build:$$PATH" ../build/talvorin

test: test-plain test-sanitize

test-plain: build
	@echo "Running the tests in build/"
	cd build && ctest --output-on-failure -j $(JOBS)

test-sanitize: deps
	@echo "Configuring and building build-san/ (clang, AddressSanitizer + UndefinedBehaviorSanitizer, fuzzers)"
	CC=clang CXX=clang++ cmake -S . -B build-san -DCMAKE_BUILD_TYPE=Debug -DTALVORIN_SANITIZE=ON -DTALVORIN_FUZZ=ON
	cmake --build build-san -j $(JOBS)
	@echo "Running the tests in build-san/"
	cd build-san && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)

bench: deps
	@echo "Configuring and building build-bench/ (Release, benchmarks)"
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTALVORIN_BENCH=ON
	cmake --build build-bench -j $(JOBS)
	@for b in build-bench/bench_*; do echo "== $$b"; $$b || exit 1; done

clean:
	rm -rf build build-san build-bench
