# make        build
# make run    build, then start the program on the bundled example jobs
# make test   build and run every test
# make bench  run the benchmarks
# make fuzz   build and run the fuzz targets for a bounded time
BUILD ?= build
CMAKE_FLAGS ?=

.PHONY: all build run test bench fuzz clean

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
	ctest --test-dir $(BUILD) --output-on-failure -j$$(nproc)

clean:
	rm -rf $(BUILD)
