# Thin wrappers around CMake and CTest. `make demo` and `make test` work on a
# fresh machine: they install what is missing first.
JOBS ?= $(shell nproc)
CMAKE_GEN := -G Ninja
RELEASE_DIR := build/release
TEST_DIR := build/asan
TSAN_DIR := build/tsan
BENCH_DIR := build/bench
FUZZ_DIR := build/fuzz
FUZZ_SECONDS ?= 20

.PHONY: all deps demo test-build test test-optimised test-release test-fresh tsan fuzz-build bench fuzz fuzz-smoke oracle-sweep \
  scoreboard clean test-python

all: deps
	cmake -S . -B $(RELEASE_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DZUVIZ_TESTS=OFF -DZUVIZ_WERROR=ON
	cmake --build $(RELEASE_DIR) -j $(JOBS)

deps:
	@bash scripts/install-deps

demo: all
	@echo "== zu-viz --version"
	@$(RELEASE_DIR)/zu-viz/zu-viz --version
	@echo "== zu-viz samples/hello.prg"
	@$(RELEASE_DIR)/zu-viz/zu-viz samples/hello.prg

# The sanitizer build keeps line tables only (-g1): enough for the stack of a
# sanitizer report or a failed assertion, and much cheaper to compile and link
# than full debug information. `make test TEST_DEBUG=-g` for a debugging session.
# -Og, not -O1: with both sanitizers GCC spends a third of each compile (half,
# for some sources) in the passes -O1 adds, and -Og keeps every check.
TEST_DEBUG ?= -g1
TEST_OPT ?= -Og
test-build: deps
	cmake -S . -B $(TEST_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS_DEBUG="$(TEST_OPT) $(TEST_DEBUG)" -DZUVIZ_SANITIZE=ON -DZUVIZ_WERROR=ON \
	  -DZUVIZ_OPT_TWINS=ON -DZUVIZ_OPT_TESTS="$(subst $(opt_space),;,$(strip $(OPT_TESTS)))"
	cmake --build $(TEST_DIR) -j $(JOBS)

# The interpreter that `python3` starts, linked into a folder that the test
# runs put first in PATH. Where `python3` is a version manager's shim (pyenv's
# on the machines CI runs on), each start costs about 0.12 s of CPU, most of
# it the shim's own processes, against 0.04 s for the interpreter; the tests
# start the round trip's script and the C compiles' driver about a thousand
# times. The same interpreter either way: the one the shim would have run.
TEST_PYTHON_DIR := $(CURDIR)/build/python-path
TEST_PATH := PATH=$(TEST_PYTHON_DIR):$$PATH
test-python:
	@mkdir -p $(TEST_PYTHON_DIR)
	@exe=$$(python3 -c 'import sys; print(sys.executable)') && [ -x "$$exe" ] && ln -sfn "$$exe" $(TEST_PYTHON_DIR)/python3 \
	  || rm -f $(TEST_PYTHON_DIR)/python3

# One shard of the packer tests runs the optimal parses of a 150 KB text under
# both sanitizers: about 400 s with the other tests running beside it, so the
# bound per test leaves room for a slower machine.
# After CTest's summary, one line each for the tests skipped for want of the
# corpus or of an oracle tool (each test process counts its own), so that a
# run without them is not taken for a full one; under CI=true those are failures.
# The loader tests' emulator runs are recorded in HATARI_RUNS (each outcome
# with every input the emulator had), for the optimised stage to replay.
# A table of cases that sweeps the corpus in every dialect and setting runs
# its quick rows here and its whole table in the optimised stage, where it
# costs about half as much (cmake/vq.cmake, `Whole/` and `Quick/`).
HATARI_RUNS := $(CURDIR)/$(TEST_DIR)/hatari-runs
test: test-build test-python
	rm -rf $(HATARI_RUNS)
	cd $(TEST_DIR) && status=0; $(TEST_PATH) ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 VQ_HATARI_RECORD=$(HATARI_RUNS) \
	  ctest --output-on-failure -j $(JOBS) --timeout 1200 -LE optimised || status=$$?; \
	  bash $(CURDIR)/scripts/missing-material-summary Testing/Temporary/LastTest.log; exit $$status

# The tests of the libraries that compute and of the tool (OPT_TESTS, below)
# against those libraries at -O3 without sanitizers, as `make all` ships
# them: the sanitizer build's test objects linked again against optimised
# twins of the libraries (cmake/vq.cmake), so the test sources are compiled
# once. An optimiser meets in the libraries what the sanitizers do not look
# for (a result that hangs on what the language leaves undefined, a read of
# an uninitialised value); the test sources' own reads of dead stack are the
# sanitizers' to find. Emulator runs that `make test` recorded with the same
# inputs replay. The whole tables of the corpus sweeps run here, once, and
# their quick rows in `make test` alone. CI's last stage; `make
# test-release` builds the test sources at RELTEST_OPT as well.
test-optimised: test-build test-python
	cmake --build $(TEST_DIR) -j $(JOBS) --target vq_opt_tests
	cd $(TEST_DIR) && status=0; $(TEST_PATH) ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 VQ_HATARI_REPLAY=$(HATARI_RUNS) \
	  ctest --output-on-failure -j $(JOBS) --timeout 1200 -L optimised || status=$$?; \
	  bash $(CURDIR)/scripts/missing-material-summary Testing/Temporary/LastTest.log; exit $$status

# The test executables of an optimised build (no sanitizer, -Werror), run as
# `make test` runs them: the libraries and the tool at -O3 as `make all`
# ships them, the test sources at RELTEST_OPT. A test that reads memory whose
# life has ended (a case table holding lists or views of temporaries) can
# pass at the sanitizers' -Og, where nothing reuses the dead stack, and fail
# here; and code whose result hangs on what the language leaves undefined
# can give other answers once the optimiser has it. By hand, before a
# release; CI runs `make test-optimised`, which compiles the test sources once.
# OPT_TESTS names the executables of both: they take those of the
# libraries that compute (decoders, assemblers, packers, containers, the
# linker) and the tool's; it leaves out the tables (hardware registers, OS
# calls) and the host file system, whose tests ask the data or the OS more
# than compiled logic. `make test-release OPT_TESTS=all` runs every one.
# The checks of scripts and the build (the README, the scoreboard, unity
# batches, layers, fuzz smoke, corpus access) do not depend on the
# optimiser and run in `make test` alone. An emulator run of a loader test
# whose inputs (the emulator, the ROM, the command, the program, byte for
# byte) `make test` ran already takes that run's recorded outcome: the
# optimised packers' output is still checked under the emulator wherever it
# differs, and nowhere run twice where it does not.
RELTEST_DIR := build/reltest
# The test sources' own level; the libraries and the tool keep -O3.
RELTEST_OPT ?= -O2
RELTEST_SCRIPTS := ^(Readme|Scoreboard|UnityGroups|FuzzSmoke|CorpusAccess)\.|^zu_viz_layers
OPT_TESTS ?= vq_680x0_tests vq_ar_core_tests vq_asm_core_tests vq_atari_annotate_tests vq_atari_text_tests \
  vq_base_tests vq_dsp_56k_tests vq_dsp_asm_core_tests vq_dsp_dis_core_tests vq_fat12_tests vq_hd63xx_tests \
  vq_link_core_tests vq_lzh_tests vq_obj_format_tests vq_pack_core_tests vq_zip_tests zu_viz_tests
opt_space := $(subst ,, )
OPT_BUILD := $(if $(filter all,$(OPT_TESTS)),,--target $(OPT_TESTS))
OPT_SELECT := $(if $(filter all,$(OPT_TESTS)),,-R '^($(subst $(opt_space),|,$(strip $(OPT_TESTS))))/')
test-release: deps test-python
	cmake -S . -B $(RELTEST_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DZUVIZ_WERROR=ON \
	  -DZUVIZ_TEST_OPT=$(RELTEST_OPT)
	cmake --build $(RELTEST_DIR) -j $(JOBS) $(OPT_BUILD)
	cd $(RELTEST_DIR) && status=0; $(TEST_PATH) VQ_HATARI_REPLAY=$(HATARI_RUNS) ctest --output-on-failure -j $(JOBS) --timeout 1200 $(OPT_SELECT) \
	  -E '$(RELTEST_SCRIPTS)' || status=$$?; \
	  bash $(CURDIR)/scripts/missing-material-summary Testing/Temporary/LastTest.log; exit $$status

# The tests that read the corpus, run as a fresh clone runs them: no corpus
# beside it, not under CI (scripts/fresh-clone-tests). Each must skip with
# its reason, none may fail; the rest of the suite does not read the corpus.
test-fresh: test-build test-python
	$(TEST_PATH) python3 scripts/fresh-clone-tests --build $(TEST_DIR) --jobs $(JOBS)

tsan: deps
	cmake -S . -B $(TSAN_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DZUVIZ_TSAN=ON -DZUVIZ_WERROR=ON
	cmake --build $(TSAN_DIR) -j $(JOBS)
	cd $(TSAN_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 600

# Builds the benchmarks (bench/, run them from $(BENCH_DIR)/bench), then
# times whole listings against GNU objdump on the same bytes.
bench: deps
	cmake -S . -B $(BENCH_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DZUVIZ_TESTS=OFF -DZUVIZ_BENCH=ON
	cmake --build $(BENCH_DIR) -j $(JOBS)
	scripts/bench-vs-objdump --bin $(BENCH_DIR)/zu-viz/zu-viz

# libFuzzer targets with ASan+UBSan (clang 16, see fuzz/flags.cmake): builds
# them, then runs each for FUZZ_SECONDS seconds, FUZZ_JOBS at a time; any
# finding fails. FUZZ_OPT=-O0 compiles in about half the time, for a smoke
# run where the build costs more than the executions it would gain.
FUZZ_OPT ?= -O1
FUZZ_JOBS ?= 1
fuzz-build: deps
	cmake -S . -B $(FUZZ_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="$(FUZZ_OPT)" \
	  -DCMAKE_CXX_COMPILER=clang++-16 -DZUVIZ_FUZZ=ON -DZUVIZ_TESTS=OFF -DZUVIZ_WERROR=ON
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_all

fuzz: fuzz-build
	FUZZ_JOBS=$(FUZZ_JOBS) bash fuzz/run $(FUZZ_DIR) $(FUZZ_SECONDS)

# The same targets linked into the sanitizer build with a driver of seeds and
# mutations (fuzz/smoke_driver.cpp), no coverage feedback: CI's smoke. It
# adds to `make test-build` only the targets' own small sources and links.
fuzz-smoke: test-build
	cmake --build $(TEST_DIR) -j $(JOBS) --target fuzz_all
	FUZZ_JOBS=$(FUZZ_JOBS) bash fuzz/run $(TEST_DIR) $(FUZZ_SECONDS)

# The decoder against GNU objdump over all 65,536 first words on every model
# (minutes, not part of `make test`); prints the counts per category.
ORACLE_DIR := build/oracle
oracle-sweep: deps
	cmake -S . -B $(ORACLE_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(ORACLE_DIR) -j $(JOBS) --target vq_680x0_tests
	VQ_ORACLE_SWEEP=full $(ORACLE_DIR)/libs/vq-680x0/vq_680x0_tests --gtest_filter='Differential*'

# The corpus scoreboard (README): the release build over the corpus and the
# C corpus of bench/corpus-c, one Markdown table on standard output.
# `make scoreboard SCOREBOARD_ARGS=--digest` prints the listing digests instead.
SCOREBOARD_ARGS ?=
scoreboard: all
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target zu-viz-reassemble zu-viz-own-reassemble
	@python3 scripts/scoreboard --jobs 2 $(SCOREBOARD_ARGS)

clean:
	rm -rf build
