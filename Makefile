# Commandes du projet. `make test` installe ce qui manque, configure,
# construit et lance tous les tests.
JOBS ?= $(shell nproc)
BUILD ?= build
BUILD_ASAN ?= build-asan

.PHONY: dependances configurer construire test test-asan bench clean

dependances:
	./scripts/installer-dependances.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

configurer: dependances $(BUILD)/build.ninja

construire: configurer
	cmake --build $(BUILD) -j $(JOBS)

test: construire
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

$(BUILD_ASAN)/build.ninja:
	cmake -S . -B $(BUILD_ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPSEUDO_SANITISEURS=ON -DPSEUDO_BENCHMARKS=OFF

test-asan: dependances $(BUILD_ASAN)/build.ninja
	cmake --build $(BUILD_ASAN) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(BUILD_ASAN) --output-on-failure -j $(JOBS)

bench: construire
	@for b in $(BUILD)/benchmarks/bench_*; do echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD) $(BUILD_ASAN)
