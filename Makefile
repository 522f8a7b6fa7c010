# The project's everyday commands wrap CMake:
#   make demo   builds, makes a sample self-extractor and runs it
#   make test   builds and runs every test, then again under the sanitizers
#   make install installs the tools, modules, manual pages and docs under
#                PREFIX (/usr/local unless given), stripped
#   make deb    builds the Debian package into $(BUILD)/package
#   make golden rewrites the expected outputs of tests/golden/cli/ from what
#               the programs print now (read the diff before committing it)
BUILD ?= build
ASAN_BUILD ?= build-asan
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# Tests run more at a time than there are cores, since many of them spend
# most of their time waiting (the module's 5-second pause before "Bad file
# data" for a garbled entry, child processes): four per core, at most 16.
TEST_JOBS ?= $(shell j=$$(( $(JOBS) * 4 )); [ $$j -gt 16 ] && j=16; [ $$j -lt $(JOBS) ] && j=$(JOBS); echo $$j)

FUZZ_SECONDS ?= 600
SMOKE_SECONDS ?= 20
# The smoke run's fixed random seed: a finding of make test is replayed by
# running it again.
SMOKE_SEED ?= 1

.PHONY: all demo test test-plain test-asan golden fuzz fuzz-smoke install deb clean

all:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

demo: all
	sh tools/demo.sh $(BUILD)

test: test-plain test-asan fuzz-smoke

test-plain: all
	cd $(BUILD) && ctest --output-on-failure -j $(TEST_JOBS)

test-asan:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVADIDO_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(TEST_JOBS)

golden: all
	cd $(BUILD) && VADIDO_UPDATE_GOLDEN=1 ./tests/test_golden_cli --gtest_brief=1

install: all
	cmake --install $(BUILD) --prefix $(PREFIX) --strip

deb: all
	cd $(BUILD) && cpack -G DEB

# Every fuzz target for a short bounded time (part of make test) or for as
# long as asked: make fuzz FUZZ_SECONDS=3600
fuzz-smoke:
	FUZZ_SEED=$(SMOKE_SEED) sh tests/fuzz/run.sh $(SMOKE_SECONDS)

fuzz:
	sh tests/fuzz/run.sh $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-fuzz
