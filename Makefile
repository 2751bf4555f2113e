# make        build
# make run    build, then start the program on the bundled example jobs
# make test   build and run every test but the long ones
# make bench  run the long tests, then the benchmarks
# make fuzz   build and run the fuzz targets for a bounded time
# make sanitize  build with ASan and UBSan and run every test there
# make pictures  the README's pictures, into a temporary directory (PICTURES_DIR=docs
#                replaces the ones in the repository)
BUILD ?= build
CMAKE_FLAGS ?=

.PHONY: all build run test bench fuzz sanitize clean pictures

all: build

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: $(BUILD)/build.ninja
	cmake --build $(BUILD)

# Drive C of the program is a fresh copy of examples/ in the build tree, so
# the bundled jobs are never changed by a run.
run: build
	rm -rf $(BUILD)/run && mkdir -p $(BUILD)/run && cp -r examples/. $(BUILD)/run/
	cd $(BUILD)/run && ZUB3TOTD_DRIVE_C=$(CURDIR)/$(BUILD)/run $(CURDIR)/$(BUILD)/app/zub3totd

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j$$(nproc) -LE long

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
	bench/index_figures.sh $(BUILD)
