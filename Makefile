# make        build
# make run    build the program alone, then start it on the bundled example jobs
# make test   build and run every test but the long ones
# make install  install under PREFIX (/usr/local), staged under DESTDIR
# make package  build the Debian package in PKG_BUILD (build-pkg)
# make bench  run the long tests, then the benchmarks
# make fuzz   build and run the fuzz targets for a bounded time
# make sanitize  build with ASan and UBSan and run every test there
# make pictures  the README's pictures, into a temporary directory (PICTURES_DIR=docs
#                replaces the ones in the repository)
BUILD ?= build
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
DESTDIR ?=
PKG_BUILD ?= build-pkg
# The Debian packages each goal needs are installed first; INSTALL_DEPS=true
# skips that.
INSTALL_DEPS ?= scripts/install-deps

.PHONY: all build run test install package bench fuzz sanitize clean pictures

all: build

$(BUILD)/build.ninja:
	$(INSTALL_DEPS) build
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: $(BUILD)/build.ninja
	cmake --build $(BUILD)

# Drive C of the program is a fresh copy of examples/ in the build tree, so
# the bundled jobs are never changed by a run. Both ways out of the program
# are normal ends: 1 through the menu, 0 at the language choice or on Ctrl+C.
run: $(BUILD)/build.ninja
	cmake --build $(BUILD) --target zub3totd
	rm -rf $(BUILD)/run && mkdir -p $(BUILD)/run && cp -r examples/. $(BUILD)/run/
	@[ -t 0 ] && [ -t 1 ] || { echo "make run: the program needs a terminal on standard input and output" >&2; exit 1; }
	@echo "Drive C is $(BUILD)/run; plot files go to $(BUILD)/run/jobs/ (the plot directory \\jobs, key 5 of the menu)."
	@status=0; cd $(BUILD)/run && ZUB3TOTD_DRIVE_C=$(CURDIR)/$(BUILD)/run $(CURDIR)/$(BUILD)/app/zub3totd || status=$$?; \
	  case $$status in 0|1) ls $(CURDIR)/$(BUILD)/run/jobs/*.plt 2>/dev/null || true ;; \
	  *) echo "zub3totd ended with status $$status" >&2; exit 1 ;; esac

test: $(BUILD)/build.ninja
	$(INSTALL_DEPS) test
	cmake --build $(BUILD)
	ctest --test-dir $(BUILD) --output-on-failure -j$$(nproc) -LE long

# Builds only what is installed; the tree under PREFIX may be moved later.
install: $(BUILD)/build.ninja
	cmake --build $(BUILD) --target installables
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# A build of its own, as a packager builds: Debian's hardening flags, no
# -Werror, and linked dynamically so that the package's dependencies follow
# from its libraries.
package:
	$(INSTALL_DEPS) test
	export DEB_BUILD_MAINT_OPTIONS=hardening=+all; \
	CXXFLAGS="$$(dpkg-buildflags --get CPPFLAGS) $$(dpkg-buildflags --get CXXFLAGS)" \
	LDFLAGS="$$(dpkg-buildflags --get LDFLAGS)" \
	cmake -S . -B $(PKG_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_INSTALL_PREFIX=/usr -DZUB_STATIC_PROGRAM=OFF -DZUB_WERROR=OFF -DBUILD_TESTING=OFF
	cmake --build $(PKG_BUILD) --target installables
	cd $(PKG_BUILD) && cpack -G DEB

# The fuzz targets need clang's libFuzzer: a build of their own, instrumented
# for coverage and sanitized; each target runs FUZZ_SECONDS on its corpus.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
fuzz:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja \
	  -DZUB_FUZZ=ON -DZUB_SANITIZE=ON -DBUILD_TESTING=OFF -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link
	cmake --build $(FUZZ_BUILD) --target fuzz_all
	fuzz/run_fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

sanitize:
	.ci/sanitize

PICTURES_DIR ?=
pictures: build
	tools/zubview/readme_pictures.sh $(BUILD) $(PICTURES_DIR)

clean:
	rm -rf $(BUILD)

# The long tests first: the figures are of code that still gives the same bits.
bench: build
	ctest --test-dir $(BUILD) --output-on-failure -L long
	$(BUILD)/bench/convert_bench
	bench/core_figures.sh $(BUILD)
	bench/batch_vs_cp.sh $(BUILD)
	$(BUILD)/bench/range_bench examples/jobs/0004.job
	bench/migrate_vs_cp.sh $(BUILD)
	bench/index_figures.sh $(BUILD)
	bench/index_vs_cat.sh $(BUILD)
	bench/index_vs_cat.sh $(BUILD) 100000 40
	bench/python_figures.sh $(BUILD)
