# Newcomer entry points: `make run` and `make test`. Everything else builds on them.
JOBS      ?= 2
GENERATOR := -G Ninja
# Expanded when a recipe runs, after `deps` has installed ccache on a fresh machine.
LAUNCHER   = $(shell command -v ccache >/dev/null 2>&1 && echo -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
CMAKE_COMMON = $(GENERATOR) $(LAUNCHER) -DVX_WERROR=ON
# ccache keys on paths relative to the checkout, so a fresh clone reuses an earlier clone's objects.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true

# `make fuzz` runs each target from a fixed seed for a fixed number of inputs (about four
# minutes of one core for the messages, a minute and a half for the stores, one for SDP), so a
# run is repeatable; the time limit only caps a slow or shared machine.
FUZZ_SEED ?= 1
FUZZ_SECONDS ?= 420
FUZZ_RUNS_SIPMSG ?= 100000
FUZZ_RUNS_SDP ?= 200000
FUZZ_RUNS_STREAMFRAMING ?= 500000
FUZZ_RUNS_TRANSACTION ?= 200000
FUZZ_RUNS_SUBSCRIPTIONBODY ?= 200000
FUZZ_RUNS_INVOKE ?= 200000
FUZZ_FLAGS = -seed=$(FUZZ_SEED) -max_total_time=$(FUZZ_SECONDS) -max_len=8192 -print_final_stats=1 -artifact_prefix=build-fuzz/

.PHONY: deps build run run-console test deb package-check asan tsan bench fuzz clean

deps:
	@scripts/install-deps

build: deps
	cmake -S . -B build $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr
	cmake --build build -j$(JOBS)
	@# Registered for the user, so that vxhost and any host program find the control just built.
	build/tools/vxregsvr/vxregsvr build/control/VXSipAx/libVXSipAx.so > /dev/null

# The desktop program on loopback: kamailio, bob (a phone of ours that answers with a tone), the
# demo service and the program logged in as alice. Without a display it calls bob by itself on a
# virtual one, checks the call and prints a verdict.
run: build
	scripts/run-desktop-demo build

# The softphone on loopback: kamailio, two phones of ours calling each other with tones both ways.
run-console: build
	scripts/run-demo build

test: build
	cd build && ctest --output-on-failure -j$(JOBS) -LE package

# The Debian package of what `make build` built (installed under /usr), checked by lintian.
deb: build
	rm -f build/vocarix_*.deb
	cd build && cpack -G DEB
	lintian --fail-on error --suppress-tags-from-file package/lintian-overrides build/vocarix_*.deb

# Installs the package on this machine, checks it as a user would use it, and purges it.
package-check: deb
	cd build && ctest --output-on-failure -L package

asan: deps
	cmake -S . -B build-asan $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DVX_SANITIZE=address
	cmake --build build-asan -j$(JOBS)
	cd build-asan && ctest --output-on-failure -j$(JOBS) -L unit

tsan: deps
	cmake -S . -B build-tsan $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DVX_SANITIZE=thread
	cmake --build build-tsan -j$(JOBS)
	cd build-tsan && ctest --output-on-failure -j$(JOBS) -L thread

bench: deps
	cmake -S . -B build-bench $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release
	cmake --build build-bench -j$(JOBS)
	@for b in build-bench/bench/bench_*; do echo "== $$b"; $$b || exit 1; done

# libFuzzer targets, built by clang; new inputs go to build-fuzz/corpus, the seeds stay as they are.
fuzz: deps
	cmake -S . -B build-fuzz $(GENERATOR) $(LAUNCHER) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVX_SANITIZE=fuzzer
	cmake --build build-fuzz -j$(JOBS) --target fuzz_sipmsg fuzz_sdp fuzz_streamframing fuzz_transaction \
	  fuzz_subscriptionbody fuzz_invoke
	mkdir -p build-fuzz/corpus/sipmsg build-fuzz/corpus/sdp build-fuzz/corpus/streamframing build-fuzz/corpus/transaction \
	  build-fuzz/corpus/subscriptionbody build-fuzz/corpus/invoke
	build-fuzz/fuzz/fuzz_sipmsg $(FUZZ_FLAGS) -runs=$(FUZZ_RUNS_SIPMSG) build-fuzz/corpus/sipmsg fuzz/corpus/sipmsg
	build-fuzz/fuzz/fuzz_sdp $(FUZZ_FLAGS) -runs=$(FUZZ_RUNS_SDP) build-fuzz/corpus/sdp fuzz/corpus/sdp
	build-fuzz/fuzz/fuzz_streamframing $(FUZZ_FLAGS) -runs=$(FUZZ_RUNS_STREAMFRAMING) build-fuzz/corpus/streamframing \
	  fuzz/corpus/streamframing
	build-fuzz/fuzz/fuzz_transaction $(FUZZ_FLAGS) -runs=$(FUZZ_RUNS_TRANSACTION) build-fuzz/corpus/transaction \
	  fuzz/corpus/transaction
	build-fuzz/fuzz/fuzz_subscriptionbody $(FUZZ_FLAGS) -runs=$(FUZZ_RUNS_SUBSCRIPTIONBODY) \
	  build-fuzz/corpus/subscriptionbody fuzz/corpus/subscriptionbody
	build-fuzz/fuzz/fuzz_invoke $(FUZZ_FLAGS) -runs=$(FUZZ_RUNS_INVOKE) build-fuzz/corpus/invoke fuzz/corpus/invoke

clean:
	rm -rf build build-asan build-tsan build-bench build-fuzz
