# make run     builds the program and its tools (no tests) and starts it in run/, a working folder with the screen images
# make test    builds everything with the tests and runs them, then again under ASan+UBSan with the fuzzers
# make bench   builds and runs the benchmarks
# make package builds the Debian package build/talvorin_<version>_<arch>.deb
# Each target first installs the Debian packages it needs (apt-get, through sudo when not root).

SHELL := /bin/bash
MAKEFLAGS += --no-print-directory
JOBS  ?= $(shell nproc)
SUDO  := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

# Building and running the program: compiler, cmake, ncurses' terminfo, the CUPS client for PRINT,
# and libxlsxwriter for talvorin-log's workbooks, libpq (with OpenSSL's libcrypto) for its push,
# libmicrohttpd for talvorin-office's server.
RUN_PACKAGES := g++ make cmake pkg-config libncurses-dev ncurses-base cups-client libxlsxwriter-dev libpq-dev \
                libssl-dev libmicrohttpd-dev
# Making the .deb: dpkg-shlibdeps for its dependencies, file to find the binaries.
PACKAGE_PACKAGES := $(RUN_PACKAGES) dpkg-dev file
# Everything the tests, sanitizers, fuzzers and benchmarks use (dialog: the start-up benchmark runs it beside;
# chromium with its driver and selenium: the back office's pages in a real browser, poppler: its PDF read back,
# openssl: its test certificate).
TEST_PACKAGES := $(PACKAGE_PACKAGES) build-essential clang libclang-rt-14-dev \
                 ncurses-term libvterm-dev googletest libgtest-dev libgmock-dev libbenchmark-dev \
                 cups cups-bsd cups-core-drivers man-db python3 python3-openpyxl tmux postgresql dialog \
                 chromium chromium-driver python3-selenium poppler-utils openssl
# Checkers of the package and the account tools of the shared-folder test, without their long lists of extras.
CHECK_PACKAGES := lintian devscripts passwd

# Warnings are errors in these builds (a packager's newer compiler is left alone).
CONFIGURE := cmake -S . -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALVORIN_WERROR=ON

.PHONY: all deps deps-run deps-package deps-test build build-run run test test-plain test-sanitize bench package clean

all: build-run

# $(call install_missing,PACKAGES,APT-OPTIONS): installs those of PACKAGES that are not installed yet.
define install_missing
	@missing=$$(for p in $(1); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing Debian packages:" $$missing; \
	  $(SUDO) apt-get update -q && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -q $(2) $$missing; \
	else echo "Debian packages: all present ($(words $(1)) checked)"; fi
endef

deps-run:
	$(call install_missing,$(RUN_PACKAGES),--no-install-recommends)

deps-package:
	$(call install_missing,$(PACKAGE_PACKAGES),--no-install-recommends)

deps-test:
	$(call install_missing,$(TEST_PACKAGES),)
	$(call install_missing,$(CHECK_PACKAGES),--no-install-recommends)

deps: deps-test

build-run: deps-run
	@echo "Configuring and building build/ (g++): the program, its tools, images and manual pages"
	$(CONFIGURE) -B build -DBUILD_TESTING=OFF
	cmake --build build -j $(JOBS)

run: build-run
	@echo "Preparing run/ with the screen images; PRINT comes first on the search path"
	mkdir -p run
	cp build/BEGIN.BSV build/TALVORIN.BSV run/
	cd run && PATH="$(CURDIR)/build:$$PATH" ../build/talvorin

build: deps-test
	@echo "Configuring and building build/ (g++) with the tests"
	$(CONFIGURE) -B build -DBUILD_TESTING=ON
	cmake --build build -j $(JOBS)

test: test-plain test-sanitize

test-plain: build
	@echo "Running the tests in build/"
	cd build && ctest --output-on-failure -j $(JOBS)

test-sanitize: deps-test
	@echo "Configuring and building build-san/ (clang, AddressSanitizer + UndefinedBehaviorSanitizer, fuzzers)"
	CC=clang CXX=clang++ cmake -S . -B build-san -DCMAKE_BUILD_TYPE=Debug -DTALVORIN_WERROR=ON \
	  -DBUILD_TESTING=ON -DTALVORIN_SANITIZE=ON -DTALVORIN_FUZZ=ON
	cmake --build build-san -j $(JOBS)
	@echo "Running the tests in build-san/"
	cd build-san && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)

bench: deps-test
	@echo "Configuring and building build-bench/ (Release, benchmarks)"
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTALVORIN_WERROR=ON -DTALVORIN_BENCH=ON
	cmake --build build-bench -j $(JOBS)
	@for b in build-bench/bench_*; do echo "== $$b"; $$b || exit 1; done

package: deps-package
	@echo "Configuring and building build/ (g++), then the Debian package with CPack"
	$(CONFIGURE) -B build
	cmake --build build -j $(JOBS)
	cd build && cpack -G DEB
	@ls -l build/*.deb

clean:
	rm -rf build build-san build-bench
