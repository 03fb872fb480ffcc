# Quick start: `make run` converts and shows a sample picture, `make test`
# runs every test. Both install what this Debian machine is missing first.

# No make[N]: Entering/Leaving lines from the makes this one starts, cmake's
# builds included (they inherit MAKEFLAGS).
MAKEFLAGS += --no-print-directory

BUILD_DIR := build
# The sample corpus beside the checkout, when there is one.
CORPUS_DIR := $(abspath ../shared/tga-corpus)
ASAN_DIR := build-asan
RUN_CHECK_DIR := build-run-check
PREFIX ?= /usr/local
JOBS := $(shell nproc 2>/dev/null || echo 2)
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

RUN_PACKAGES := cmake make g++ pkg-config libsdl2-dev
FUZZ_PACKAGES := $(RUN_PACKAGES) clang libclang-rt-14-dev
BENCH_PACKAGES := $(RUN_PACKAGES) libbenchmark-dev libstb-dev
# The .deb: dpkg-shlibdeps (in dpkg-dev) works out its Depends, from the
# libraries that `file` finds the program links.
PACKAGE_PACKAGES := $(RUN_PACKAGES) dpkg-dev file
# Windows programs: Debian's mingw-w64 with POSIX threads, and SDL2 built
# from Debian's own source package (dpkg-dev unpacks it).
WINDOWS_PACKAGES := cmake make g++-mingw-w64-x86-64-posix dpkg-dev
# Other systems and processors for the tests: Wine, and Linux on s390x (big
# endian) and aarch64 under qemu-user, with GoogleTest built from Debian's
# source of it.
CROSS_PACKAGES := $(WINDOWS_PACKAGES) wine wine64 googletest qemu-user g++-s390x-linux-gnu g++-aarch64-linux-gnu
# The release check: lintian on the .deb, man for the man page's warnings.
RELEASE_PACKAGES := $(PACKAGE_PACKAGES) lintian man-db
# acl and attr: setfacl, getfacl and setfattr for the replacement's tests.
TEST_PACKAGES := $(RUN_PACKAGES) libgtest-dev python3 python3-pil python3-xlib xvfb xauth openbox libgl1-mesa-dri libglx-mesa0 weston \
  libdecor-0-plugin-1-cairo acl attr \
  libbenchmark-dev libstb-dev clang libclang-rt-14-dev $(CROSS_PACKAGES) $(RELEASE_PACKAGES)

# Installs the Debian packages of $(1) that are not installed yet, in one
# line; what apt says goes to $(APT_LOG), shown only when it fails.
APT_LOG := $(BUILD_DIR)/apt.log
define require_packages
	@missing=""; \
	for p in $(1); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing with apt, which takes minutes on a new machine (make test fetches about 600 MB, make run 160 MB; log: $(APT_LOG)):$$missing"; \
	  mkdir -p $(dir $(APT_LOG)); \
	  { $(SUDO) apt-get update && $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $$missing; } \
	    > $(APT_LOG) 2>&1 || { tail -n 30 $(APT_LOG); exit 1; }; \
	fi
endef

.PHONY: all build run install package test-package test test-native test-wayland test-tsan bench fuzz fuzz-build deps-run deps-test deps-bench deps-fuzz deps-windows \
  deps-package clean reference-tools windows test-stages test-windows test-s390x test-aarch64 test-no-simd test-posix
RUN_DIR := $(BUILD_DIR)/run
# The program and the sample maker alone, which need none of the test packages.
RUN_CONFIG := -DCMAKE_BUILD_TYPE=Release -DTGA_TESTS=OFF -DTGA_BENCH=OFF
RUN_TARGETS := tga-reader tga-sample

all: build

deps-run:
	$(call require_packages,$(RUN_PACKAGES))

deps-bench:
	$(call require_packages,$(BENCH_PACKAGES))

deps-fuzz:
	$(call require_packages,$(FUZZ_PACKAGES))

deps-test:
	$(call require_packages,$(TEST_PACKAGES))

deps-windows:
	$(call require_packages,$(WINDOWS_PACKAGES))

deps-package:
	$(call require_packages,$(PACKAGE_PACKAGES))

build:
	cmake -S . -B $(BUILD_DIR) $(RUN_CONFIG)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target $(RUN_TARGETS)

# Converts and shows a sample picture drawn by the project itself, saying one
# line a step; the build's own output goes to a log. Without a display the
# program can only convert: it then ends with its one line about the missing
# display, and this target says what was done and what the window needs.
# With no desktop login there is no XDG_RUNTIME_DIR, which SDL would
# complain of: the run gets a private one.
RUN_LOG := $(BUILD_DIR)/run-build.log
run: deps-run
	@echo "Building tga-reader (log: $(RUN_LOG))"
	@mkdir -p $(BUILD_DIR)
	@$(MAKE) build > $(RUN_LOG) 2>&1 || { tail -n 30 $(RUN_LOG); exit 1; }
	@mkdir -p $(RUN_DIR) && rm -f $(RUN_DIR)/test.tga && $(BUILD_DIR)/tga-sample $(RUN_DIR)/image2.tga
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  echo "Converting $(RUN_DIR)/image2.tga into test.tga and showing it; close the window to end"; \
	else \
	  echo "Converting $(RUN_DIR)/image2.tga into test.tga; there is no display (neither DISPLAY nor WAYLAND_DISPLAY is set), so the program can only convert"; \
	fi
	@cd $(RUN_DIR) && runtime=""; \
	  if [ -z "$$XDG_RUNTIME_DIR" ]; then runtime=$$(mktemp -d); export XDG_RUNTIME_DIR=$$runtime; fi; \
	  ../tga-reader; status=$$?; \
	  [ -z "$$runtime" ] || rm -rf "$$runtime"; \
	  if [ $$status -ne 0 ] && [ -z "$$DISPLAY$$WAYLAND_DISPLAY" ] && [ -f test.tga ]; then \
	    echo "Done: $(RUN_DIR)/test.tga is written. The window needs a display: run make run again on a desktop (X11 or Wayland)"; \
	    status=0; \
	  fi; \
	  exit $$status

# Puts tga-reader into $(DESTDIR)$(PREFIX)/bin and its man page into
# share/man/man1. Whoever runs it, root or sudo included, everything in the
# tree is made as the tree's owner, so that the owner's next make run still
# works: root builds through runuser, and the two files root may write into
# the build folder (apt's log, cmake's list of what it installed) are made
# by the owner first, which root's writes leave theirs. A destination this
# user cannot write to is written through sudo, after the build; a user with
# no sudo hears so before anything is built.
install:
	@dest="$(DESTDIR)$(PREFIX)"; probe="$$dest"; \
	while [ ! -e "$$probe" ]; do probe=$$(dirname "$$probe"); done; \
	if [ -w "$$probe" ]; then copy=""; \
	elif command -v sudo > /dev/null; then copy=sudo; \
	else echo "make install: $$dest is not writable by $$(id -un) and there is no sudo: run it as root"; exit 1; fi; \
	owner=$$(stat -c %U .); as=""; \
	if [ "$$(id -u)" = 0 ] && [ "$$owner" != root ]; then as="runuser -u $$owner --"; fi; \
	$$as mkdir -p $(BUILD_DIR) && $$as touch $(APT_LOG) $(BUILD_DIR)/install_manifest.txt && \
	$(MAKE) deps-run && \
	$$as $(MAKE) build && \
	$$as cmake --build $(BUILD_DIR) -j $(JOBS) --target tga-reader-docs && \
	{ [ -z "$$copy" ] || echo "Installing into $$dest needs root: the copy runs through sudo"; } && \
	$$copy env DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"

# The release packages, in dist/: the .deb of this machine's architecture,
# built with Debian's hardening flags, and the Windows zip.
DIST_DIR := dist
PACKAGE_DIR := build-package
HARDENED := env DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
package: deps-package windows
	cmake -S . -B $(PACKAGE_DIR) $(RUN_CONFIG) -DCMAKE_CXX_FLAGS="$$($(HARDENED) CPPFLAGS) $$($(HARDENED) CXXFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$($(HARDENED) LDFLAGS)" > /dev/null
	cmake --build $(PACKAGE_DIR) -j $(JOBS) --target tga-reader tga-reader-docs
	rm -rf $(PACKAGE_DIR)/cpack $(WINDOWS_DIR)/cpack
	cd $(PACKAGE_DIR) && cpack -G DEB -B $(abspath $(PACKAGE_DIR))/cpack > cpack.log || { tail -n 20 cpack.log; exit 1; }
	cd $(WINDOWS_DIR) && cpack -G ZIP -B $(abspath $(WINDOWS_DIR))/cpack > cpack.log || { tail -n 20 cpack.log; exit 1; }
	mkdir -p $(DIST_DIR)
	cp $(PACKAGE_DIR)/cpack/*.deb $(WINDOWS_DIR)/cpack/*.zip $(DIST_DIR)/
	@ls -l $(DIST_DIR)

# The packages as a user gets them, checked; it runs after the Windows tests,
# since the package's Windows build leaves their build folder without them.
test-package: package
	@python3 tests/release/package_test.py $(DIST_DIR) $(PACKAGE_DIR) \
	  $$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' $(PACKAGE_DIR)/CMakeCache.txt)

# Builds every target (program, tests, benchmark, fuzz target) and runs the
# tests twice, optimised and under the sanitizers, then the fuzz target for
# FUZZ_SMOKE_SECONDS over its seeds and the regression inputs.
test: test-native
	cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DTGA_SANITIZE=ON -DTGA_TESTS=ON -DTGA_BENCH=ON
	@echo "Building every target under AddressSanitizer and UBSan (about 45 s on 2 cores)"
	cmake --build $(ASAN_DIR) -j $(JOBS)
	@echo "Running the tests under the sanitizers (about 1 1/2 min on 2 cores)"
	@tests/run_stage.sh sanitized $(ASAN_DIR)
	@echo "Building the fuzz target and fuzzing for $(FUZZ_SMOKE_SECONDS) s (about $$(($(FUZZ_SMOKE_SECONDS) + 15)) s on 2 cores)"
	$(MAKE) fuzz-build
	rm -rf $(FUZZ_DIR)/smoke && mkdir -p $(FUZZ_DIR)/smoke
	@($(call fuzz_run,$(FUZZ_DIR)/smoke,-max_total_time=$(FUZZ_SMOKE_SECONDS) -rss_limit_mb=2048 -artifact_prefix=./)) \
	  > $(FUZZ_DIR)/smoke/fuzz.log 2>&1; status=$$?; \
	  tail -n 12 $(FUZZ_DIR)/smoke/fuzz.log; echo "fuzz target: status $$status after $(FUZZ_SMOKE_SECONDS) s"; exit $$status
	@# The run build must keep working without any test package: a search
	@# for one would fail. It makes none today, so cmake would warn that the
	@# two variables were not used.
	cmake --no-warn-unused-cli -S . -B $(RUN_CHECK_DIR) $(RUN_CONFIG) -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
	  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
	cmake --build $(RUN_CHECK_DIR) -j $(JOBS) --target $(RUN_TARGETS)
	$(MAKE) test-stages
	@if [ ! -f $(CORPUS_DIR)/expected.tsv ]; then \
	  echo "NOTE: no sample corpus at $(CORPUS_DIR): the corpus tests were skipped and the interop test checked generated pictures only"; \
	fi

# The inner loop: every target built optimised, and its tests run.
test-native: deps-test
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DTGA_TESTS=ON -DTGA_BENCH=ON
	@echo "Building every target, optimised (about 45 s on 2 cores)"
	cmake --build $(BUILD_DIR) -j $(JOBS)
	@echo "Running the optimised tests (about 45 s on 2 cores)"
	@tests/run_stage.sh native $(BUILD_DIR)

# The builds for other systems and processors, and the native builds with
# the SIMD paths off and with the generic POSIX platform layer; each stage
# ends with its summary line.
test-stages: test-wayland test-tsan test-no-simd test-posix test-s390x test-aarch64 test-windows test-package

# This machine's conversion tool and seed writer, which the other builds'
# conversions are compared with: built in $(BUILD_DIR) as it is configured
# (by make test-native or make run), or as make run configures it in a
# fresh clone, so that each of those stages also runs alone.
reference-tools:
	@[ -f $(BUILD_DIR)/CMakeCache.txt ] || cmake -S . -B $(BUILD_DIR) $(RUN_CONFIG) > /dev/null
	cmake --build $(BUILD_DIR) -j $(JOBS) --target tga-convert tga-seeds > $(BUILD_DIR)/reference-tools.log 2>&1 \
	  || { tail -n 40 $(BUILD_DIR)/reference-tools.log; exit 1; }

# The program on a Wayland desktop: weston in its X11 backend inside Xvfb.
test-wayland:
	@/usr/bin/python3 tests/app/wayland_test.py $(BUILD_DIR)/tga-reader

# The work shared among threads under ThreadSanitizer: the core, file, codec
# and screen tests on one thread and on four, then the conversion of every
# sample, variant, damaged copy and large picture, compared with the
# optimised build's (a race report changes the status).
TSAN_DIR := build-tsan
TSAN_TARGETS := core_tests file_tests tga_tests display_tests tga-convert tga-seeds
TSAN_TESTS := ^(one-thread|four-threads)[.]|^(FileIOTest|ScreenTest|FitInsideTest|EventsTest|SDLTest)[.]
test-tsan: reference-tools
	cmake -S . -B $(TSAN_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTGA_TSAN=ON -DTGA_BENCH=OFF > /dev/null
	@echo "Building the threaded layers' tests under ThreadSanitizer and running them (about 1 1/2 min on 2 cores)"
	cmake --build $(TSAN_DIR) -j $(JOBS) --target $(TSAN_TARGETS) > $(TSAN_DIR).log 2>&1 || { tail -n 40 $(TSAN_DIR).log; exit 1; }
	@TSAN_OPTIONS="halt_on_error=1 exitcode=66" tests/run_stage.sh tsan $(TSAN_DIR) -R '$(TSAN_TESTS)'
	@TSAN_OPTIONS="halt_on_error=1 exitcode=66" python3 tests/app/compare_builds.py tsan-conversions $(BUILD_DIR)/tga-convert $(CORPUS_DIR) \
	  -- $(TSAN_DIR)/tga-convert

# The layers below the display and their tests: what these builds try.
CODEC_CONFIG := -DCMAKE_BUILD_TYPE=Release -DTGA_DISPLAY=OFF -DTGA_BENCH=OFF

# Native builds of the codec with one option changed: the stage's name and
# the option.
test-no-simd: STAGE := no-simd
test-no-simd: STAGE_OPTION := -DTGA_SIMD=OFF
test-posix: STAGE := generic-posix
test-posix: STAGE_OPTION := -DTGA_PLATFORM=posix
test-no-simd test-posix: test-%:
	cmake -S . -B build-$* $(CODEC_CONFIG) $(STAGE_OPTION) > /dev/null
	cmake --build build-$* -j $(JOBS) > build-$*.log 2>&1 || { tail -n 40 build-$*.log; exit 1; }
	@tests/run_stage.sh $(STAGE) build-$*

# Linux on another processor, run by qemu-user: the unit tests, then the
# conversion of every sample and variant compared with this machine's own.
test-s390x: CROSS_TRIPLE := s390x-linux-gnu
test-aarch64: CROSS_TRIPLE := aarch64-linux-gnu
test-s390x test-aarch64: test-%: reference-tools
	tools/cross/deps.sh gtest build-$*/deps -DCMAKE_TOOLCHAIN_FILE=$(abspath cmake/linux-cross.cmake) \
	  -DTGA_CROSS_TRIPLE=$(CROSS_TRIPLE)
	cmake -S . -B build-$* $(CODEC_CONFIG) -DCMAKE_TOOLCHAIN_FILE=$(abspath cmake/linux-cross.cmake) \
	  -DTGA_CROSS_TRIPLE=$(CROSS_TRIPLE) -DTGA_DEPS_PREFIX=$(abspath build-$*/deps) > /dev/null
	@echo "Building the codec tests for $* and running them under qemu (about 70 s on 2 cores)"
	cmake --build build-$* -j $(JOBS) > build-$*.log 2>&1 || { tail -n 40 build-$*.log; exit 1; }
	@tests/run_stage.sh $* build-$*
	@python3 tests/app/compare_builds.py $*-conversions $(BUILD_DIR)/tga-convert $(CORPUS_DIR) \
	  -- qemu-$* -L /usr/$(CROSS_TRIPLE) build-$*/tga-convert

# The Windows program: build-windows/tga-reader.exe, with SDL2 linked in.
WINDOWS_DIR := build-windows
WINDOWS_CONFIG := -DCMAKE_TOOLCHAIN_FILE=$(abspath cmake/mingw-w64-x86_64.cmake) -DCMAKE_BUILD_TYPE=Release \
  -DTGA_BENCH=OFF -DTGA_DEPS_PREFIX="$(abspath $(WINDOWS_DIR)/deps/sdl2);$(abspath $(WINDOWS_DIR)/deps/gtest)"
WINDOWS_TARGETS := tga-reader tga-convert tga-sample

windows: deps-windows
	tools/cross/deps.sh sdl2 $(WINDOWS_DIR)/deps/sdl2 -DCMAKE_TOOLCHAIN_FILE=$(abspath cmake/mingw-w64-x86_64.cmake)
	cmake -S . -B $(WINDOWS_DIR) $(WINDOWS_CONFIG) -DTGA_TESTS=OFF
	cmake --build $(WINDOWS_DIR) -j $(JOBS) --target $(WINDOWS_TARGETS)

# The Windows build of the whole suite, under Wine, in a Wine prefix of its
# own (tools/cross/wine.sh says how it is set up). Everything that starts a
# Windows program runs without address-space randomisation (setarch -R),
# which every process started from it inherits (tools/cross/wine.sh says why).
WINE_PREFIX := $(abspath $(WINDOWS_DIR)/wine)
WINE := env WINEPREFIX=$(WINE_PREFIX) WINEDEBUG=-all setarch -R
test-windows: windows reference-tools
	tools/cross/deps.sh gtest $(WINDOWS_DIR)/deps/gtest -DCMAKE_TOOLCHAIN_FILE=$(abspath cmake/mingw-w64-x86_64.cmake)
	cmake -S . -B $(WINDOWS_DIR) $(WINDOWS_CONFIG) -DTGA_TESTS=ON -DCMAKE_CROSSCOMPILING_EMULATOR=wine > /dev/null
	@echo "Setting up the Wine prefix and its display (about 40 s the first time)"
	@tools/cross/wine.sh start $(WINE_PREFIX)
	@echo "Building the Windows tests and running them under Wine (about 4 1/2 min on 2 cores)"
	$(WINE) cmake --build $(WINDOWS_DIR) -j $(JOBS) > $(WINDOWS_DIR).log 2>&1 || { tail -n 40 $(WINDOWS_DIR).log; exit 1; }
	@$(WINE) tests/run_stage.sh windows-wine $(WINDOWS_DIR)
	@$(WINE) python3 tests/app/compare_builds.py --crlf windows-conversions $(BUILD_DIR)/tga-convert $(CORPUS_DIR) \
	  -- wine $(WINDOWS_DIR)/tga-convert.exe
	tools/cross/wine.sh stop $(WINE_PREFIX)

BENCH_DIR := build-bench

# Codec and whole-run figures beside the stb peer; see the README.
bench: deps-bench
	cmake -S . -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release -DTGA_TESTS=OFF -DTGA_BENCH=ON
	cmake --build $(BENCH_DIR) -j $(JOBS)
	$(BENCH_DIR)/tga-bench $(BENCH_ARGS)

FUZZ_DIR := build-fuzz
FUZZ_SECONDS ?= 180
FUZZ_SMOKE_SECONDS ?= 20
FUZZ_JOBS ?= $(JOBS)
REGRESSIONS := tests/fuzz/regressions

# Writes seeds of every variant into $(1)/seeds, then runs the fuzz target in
# $(1) with the libFuzzer options $(2) over the folders $(3), the seeds and
# the regression inputs. `make fuzz` and the brief run of `make test` share it.
fuzz_run = mkdir -p $(1)/seeds && $(FUZZ_DIR)/tga-seeds $(1)/seeds && cd $(1) && \
  $(abspath $(FUZZ_DIR))/tga-fuzz -max_len=65536 -print_final_stats=1 $(2) $(3) seeds $(abspath $(REGRESSIONS))

# Fuzzes the loader for FUZZ_SECONDS on FUZZ_JOBS cores, from seeds of every
# variant and what earlier runs found. A crasher is copied into the
# regression folder that `make test` runs, and the target fails.
fuzz: deps-fuzz fuzz-build
	mkdir -p $(FUZZ_DIR)/corpus $(FUZZ_DIR)/artifacts
	($(call fuzz_run,$(FUZZ_DIR),-fork=$(FUZZ_JOBS) -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=4096 \
	  -artifact_prefix=artifacts/,corpus)) || true
	@if ls $(FUZZ_DIR)/artifacts/* >/dev/null 2>&1; then \
	  cp $(FUZZ_DIR)/artifacts/* $(REGRESSIONS)/; \
	  echo "The fuzzer found inputs that crash; they are now in $(REGRESSIONS)/"; exit 1; \
	fi

fuzz-build:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTGA_TESTS=OFF -DTGA_FUZZ=ON
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target tga-fuzz tga-seeds

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(RUN_CHECK_DIR) $(BENCH_DIR) $(FUZZ_DIR) $(WINDOWS_DIR) build-s390x build-aarch64 \
	  build-no-simd build-posix $(PACKAGE_DIR) $(DIST_DIR) *.log
