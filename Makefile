# make           build everything into BUILD (build)
# make run       build the program alone, then start it on the bundled example jobs
# make test      build, then run every test but the long, timed and package ones
#                (make check is the same)
# make install   build as the Debian package builds (INSTALL_BUILD, build-release)
#                and install under prefix or PREFIX (/usr/local), staged under DESTDIR
# make install-strip  the same, the programs and libraries stripped
# make uninstall remove what make install wrote there (the same prefix and DESTDIR)
# make dist      zub3totd-VERSION.tar.gz of the committed tree, into DIST_DIR (.)
# make package   the four Debian packages, built from a copy of the tree, in PKG_BUILD
#                (build-pkg)
# make bench     the long and the timed tests, then the benchmarks
# make fuzz      build and run the fuzz targets for a bounded time
# make sanitize  build with ASan and UBSan and run every test there
# make pictures  the README's pictures, into a temporary directory (PICTURES_DIR=docs
#                replaces the ones in the repository)
# JOBS=N sets how many compilers and tests run at once (default: the cores).
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
prefix ?= /usr/local
PREFIX ?= $(prefix)
DESTDIR ?=
INSTALL_BUILD ?= build-release
PKG_BUILD ?= build-pkg
DIST_DIR ?= .
VERSION := ${shell sed -n 's/^project(zub3totd VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt}
# The Debian packages each goal needs are installed first; INSTALL_DEPS=true
# skips that.
INSTALL_DEPS ?= scripts/install-deps
# Hold limits for an idle machine (perf), take minutes (long, slow), or
# build the tree again (package): CI and make bench run them.
SLOW_LABELS = long|perf|package|slow

.PHONY: all build run test check install install-strip uninstall dist package bench fuzz \
        sanitize clean pictures

all: build

$(BUILD)/build.ninja:
	$(INSTALL_DEPS) build
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j$(JOBS)

# Drive C of the program is a fresh copy of examples/ in the build tree, so
# the bundled jobs are never changed by a run. Both ways out of the program
# are normal ends: 1 through the menu, 0 at the language choice or on Ctrl+C.
run: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j$(JOBS) --target zub3totd
	rm -rf $(BUILD)/run && mkdir -p $(BUILD)/run && cp -r examples/. $(BUILD)/run/
	@[ -t 0 ] && [ -t 1 ] || { echo "make run: the program needs a terminal on standard input and output" >&2; exit 1; }
	@echo "Drive C is $(BUILD)/run; plot files go to $(BUILD)/run/jobs/ (the plot directory \\jobs, key 5 of the menu)."
	@status=0; cd $(BUILD)/run && ZUB3TOTD_DRIVE_C=$(CURDIR)/$(BUILD)/run $(CURDIR)/$(BUILD)/app/zub3totd || status=$$?; \
	  case $$status in 0|1) ls $(CURDIR)/$(BUILD)/run/jobs/*.plt 2>/dev/null || true ;; \
	  *) echo "zub3totd ended with status $$status" >&2; exit 1 ;; esac

# The tests' scratch directories go under TEST_TMPDIR: by default a fresh
# directory on /dev/shm when that RAM file system has room, else TMPDIR.
# zubmigrate syncs the file system it wrote once a run, and on a disk shared
# with other work each sync waits for all of that disk's dirty pages.
# TEST_TMPDIR=/tmp keeps them on disk.
TEST_TMPDIR ?=
TEST_SHM_MIN_KB = 4194304

test check: $(BUILD)/build.ninja
	$(INSTALL_DEPS) test
	cmake --build $(BUILD) -j$(JOBS)
	@scratch='$(TEST_TMPDIR)'; \
	if [ -z "$$scratch" ] && [ -d /dev/shm ] && [ -w /dev/shm ] && \
	   [ "$$(df -Pk /dev/shm | awk 'NR == 2 { print $$4 }')" -ge $(TEST_SHM_MIN_KB) ] 2>/dev/null && \
	   scratch=$$(mktemp -d /dev/shm/zub-test.XXXXXX); then \
	  trap 'rm -rf "$$scratch"' EXIT; trap 'exit 130' INT TERM; chmod 1777 "$$scratch"; \
	fi; \
	scratch=$${scratch:-$${TMPDIR:-/tmp}}; echo "make test: scratch directories under $$scratch"; \
	TMPDIR=$$scratch ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS) -LE '$(SLOW_LABELS)'

# The programs as the Debian package builds them: Debian's flags with every
# hardening feature (PIE, full RELRO, stack protector, fortified calls),
# linked dynamically (cmake/package-build.cmake). Only what is installed is
# built; the tree under the prefix may be moved later.
$(INSTALL_BUILD)/CMakeCache.txt:
	$(INSTALL_DEPS) build
	eval "$$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"; \
	CFLAGS="$$CFLAGS $$CPPFLAGS" CXXFLAGS="$$CXXFLAGS $$CPPFLAGS" \
	cmake -S . -B $(INSTALL_BUILD) -G Ninja -C cmake/package-build.cmake \
	  -DCMAKE_BUILD_TYPE=None -DBUILD_TESTING=OFF $(CMAKE_FLAGS)

install install-strip: $(INSTALL_BUILD)/CMakeCache.txt
	cmake --build $(INSTALL_BUILD) -j$(JOBS) --target installables
	DESTDIR="$(DESTDIR)" scripts/install-tree install $(INSTALL_BUILD) "$(PREFIX)" \
	  $(if $(filter install-strip,$@),--strip)

uninstall:
	DESTDIR="$(DESTDIR)" scripts/install-tree uninstall $(INSTALL_BUILD) "$(PREFIX)"

# From git, the last commit: what a clone of it holds.
dist:
	@git diff --quiet HEAD -- || echo "make dist: uncommitted changes are not in the tarball" >&2
	git archive --format=tar --prefix=zub3totd-$(VERSION)/ HEAD | gzip -9n \
	  > $(DIST_DIR)/zub3totd-$(VERSION).tar.gz.part
	mv $(DIST_DIR)/zub3totd-$(VERSION).tar.gz.part $(DIST_DIR)/zub3totd-$(VERSION).tar.gz
	@echo "make dist: $(DIST_DIR)/zub3totd-$(VERSION).tar.gz"

# debian/ is the package; dpkg-buildpackage writes into the tree it builds and
# its packages beside it, so it builds a copy in PKG_BUILD/src.
package:
	$(INSTALL_DEPS) package
	scripts/source-tree $(PKG_BUILD)/src
	cd $(PKG_BUILD)/src && dpkg-buildpackage -us -uc -b -j$(JOBS)
	@ls $(PKG_BUILD)/*.deb

# The fuzz targets need clang's libFuzzer: a build of their own, instrumented
# for coverage and sanitized; each target runs FUZZ_SECONDS on its corpus.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
fuzz:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja \
	  -DZUB_FUZZ=ON -DZUB_SANITIZE=ON -DBUILD_TESTING=OFF -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link
	cmake --build $(FUZZ_BUILD) -j$(JOBS) --target fuzz_all
	fuzz/run_fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

sanitize:
	.ci/sanitize

PICTURES_DIR ?=
pictures: build
	tools/zubview/readme_pictures.sh $(BUILD) $(PICTURES_DIR)

clean:
	rm -rf $(BUILD)

# The long and the timed tests first: the figures are of code that still
# gives the same bits. ZUB_PERF_TESTS=1 lets the timed tests run.
bench: build
	ZUB_PERF_TESTS=1 ctest --test-dir $(BUILD) --output-on-failure -L 'long|perf'
	$(BUILD)/bench/convert_bench
	bench/core_figures.sh $(BUILD)
	bench/batch_vs_cp.sh $(BUILD)
	$(BUILD)/bench/range_bench examples/jobs/0004.job
	bench/migrate_vs_cp.sh $(BUILD)
	bench/migrate_scaling.sh $(BUILD)
	bench/index_figures.sh $(BUILD)
	bench/index_vs_cat.sh $(BUILD)
	bench/index_vs_cat.sh $(BUILD) 100000 40
	bench/python_figures.sh $(BUILD)
