# The whole set-up on a fresh machine: `make run` and `make test`.
#
#   make run        build the programs alone, make the sample BBS demo/ and start talmera in it
#   make test       build and run every test, then the same suite under AddressSanitizer and
#                   UndefinedBehaviorSanitizer, the static checks and a short fuzzing run
#   make fuzz       fuzz every target for longer (FUZZ_SECONDS each, default 300)
#   make install    install into PREFIX (default /usr/local): bin/talmera, bin/talmera-cmd,
#                   their manual pages, the bash and zsh completions, the copyright file
#   make uninstall  remove what the last make install installed
#   make deb        a Debian package of the same files under /usr, in $(BUILD)/
# No "Entering/Leaving directory" lines from the builds that CMake's makefiles run.
MAKEFLAGS += --no-print-directory

BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
FUZZ_SMOKE_SECONDS ?= 4
FUZZ_SECONDS ?= 300

# Sanitizer reports go to files, so that one from a program inside a pseudo-terminal or a
# killed child is not lost; any report fails the run (scripts/sanitizer-findings).
SANITIZER_LOGS = $(abspath $(ASAN_BUILD))/sanitizer-logs
SANITIZER_ENV = \
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=1:log_path=$(SANITIZER_LOGS)/asan \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:log_path=$(SANITIZER_LOGS)/ubsan

.PHONY: all deps build run test unit-test sanitize-test static-checks fuzz-build fuzz-smoke \
        fuzz install uninstall deb bench clean programs

all: build

deps:
	@scripts/install-deps

$(BUILD)/Makefile: CMakeLists.txt
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# What `make run` needs, without the tests.
programs: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target talmera talmera-cmd make-sample-bbs

demo: programs
	@[ -d demo ] || $(BUILD)/make-sample-bbs demo

run: programs demo
	cd demo && ../$(BUILD)/talmera

# Each stage stops the run when it fails.
test: unit-test
	@$(MAKE) --no-print-directory sanitize-test
	@$(MAKE) --no-print-directory static-checks
	@$(MAKE) --no-print-directory fuzz-smoke

unit-test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Unoptimised: on a small machine it builds in half the time and the suite still runs fast.
sanitize-test: deps
	cmake -S . -B $(ASAN_BUILD) -DTALMERA_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	@rm -rf $(SANITIZER_LOGS) && mkdir -p $(SANITIZER_LOGS)
	@cd $(ASAN_BUILD) && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS); status=$$?; \
	cd $(CURDIR) && scripts/sanitizer-findings $(SANITIZER_LOGS) && exit $$status

static-checks: build
	scripts/static-checks $(BUILD)

fuzz-build: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DTALMERA_FUZZ=ON -DTALMERA_TESTS=OFF \
	  $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target talmera_fuzzers

fuzz-smoke: fuzz-build
	tests/fuzz/run $(FUZZ_BUILD) $(FUZZ_SMOKE_SECONDS)

fuzz: fuzz-build
	tests/fuzz/run $(FUZZ_BUILD) $(FUZZ_SECONDS)

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

uninstall:
	cmake --build $(BUILD) --target uninstall

deb: build
	cd $(BUILD) && cpack -G DEB

# The screens' rewrite pass in a terminal against a safe replace, start-up time, the bytes of a
# typical session, `talmera apply` against a safe replace, and `talmera log` over a full
# journal, and the pass with its journal entry against the pass without, always in a Release
# build.
BENCH_BUILD ?= build-bench
# REWRITE_BENCH_SIZES: user file sizes of the screens' pass against a safe replace (the
# largest needs about 5 GB in /tmp).
REWRITE_BENCH_SIZES ?= 100000 1000000
# APPLY_BENCH_SIZES: user file sizes of `talmera apply` and the backup against their floors.
APPLY_BENCH_SIZES ?= 32767 100000 1000000
# SCAN_BENCH_SIZES: user file sizes of `talmera summary` and `list` against cat.
SCAN_BENCH_SIZES ?= 1000000
# JOURNAL_BENCH_SIZES: user file sizes of the pass with and without its journal entry.
JOURNAL_BENCH_SIZES ?= 100000 1000000
# IN_PLACE_BENCH_SIZES: user file sizes of `talmera apply --in-place` against its floors.
IN_PLACE_BENCH_SIZES ?= 32767 1000000
bench: deps
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DTALMERA_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target rewrite-bench startup-bench session-bench \
	  apply-bench scan-bench log-bench journal-bench in-place-bench talmera talmera-cmd \
	  make-sample-bbs
	$(BENCH_BUILD)/rewrite-bench $(REWRITE_BENCH_SIZES)
	$(BENCH_BUILD)/startup-bench
	$(BENCH_BUILD)/session-bench
	$(BENCH_BUILD)/apply-bench $(APPLY_BENCH_SIZES)
	$(BENCH_BUILD)/scan-bench $(SCAN_BENCH_SIZES)
	$(BENCH_BUILD)/log-bench
	$(BENCH_BUILD)/journal-bench $(JOURNAL_BENCH_SIZES)
	$(BENCH_BUILD)/in-place-bench $(IN_PLACE_BENCH_SIZES)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
