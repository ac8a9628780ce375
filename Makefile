# Commandes du projet. `make test` installe ce qui manque, configure,
# construit et lance tous les tests.
JOBS ?= $(shell nproc)
BUILD ?= build
BUILD_ASAN ?= build-asan
# L'arbre de l'utilisateur : le programme en Release, sans prise de contrôle
# ni réglage des mises à jour lu dans l'environnement, et sans les essais.
BUILD_RELEASE ?= build-release
# Fuzzing : secondes par cible, cibles lancées à la fois.
DUREE ?= 600
FUZZ_PARALLELE ?= $(shell n=$$(nproc); echo $$(( n > 4 ? 4 : n )))
# Les arbres des essais (build, build-asan) se compilent avec les
# mêmes options en travaillant et en CI (PSEUDO_DEBOGAGE_LEGER, CMakeLists.txt) :
# la CI, dans un clone neuf, reprend du cache de compilation ce qu'un
# `make test` du même commit a compilé. `make test DEBOGAGE=complet` garde
# toutes les informations de débogage (un autre jeu d'objets dans le cache).
# En CI (CI=true), pas de bancs, qu'aucun essai ne lance (`make bench` les
# construit).
ifeq ($(DEBOGAGE),complet)
OPTIONS_ESSAIS :=
else
OPTIONS_ESSAIS := -DPSEUDO_DEBOGAGE_LEGER=ON
endif
ifeq ($(CI),true)
BANCS ?= OFF
else
BANCS ?= ON
endif

.PHONY: dependances configurer construire test run paquets test-asan bench clean fuzz-construire fuzz fuzz-ci

dependances:
	./scripts/installer-dependances.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPSEUDO_BENCHMARKS=$(BANCS) $(OPTIONS_ESSAIS)

configurer: dependances $(BUILD)/build.ninja

construire: configurer
	cmake --build $(BUILD) -j $(JOBS)

test: construire
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

$(BUILD_RELEASE)/build.ninja:
	cmake -S . -B $(BUILD_RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release -DPSEUDO_ESSAIS=OFF -DPSEUDO_BENCHMARKS=OFF

# Construit la page et le programme de l'utilisateur qui l'embarque, puis
# ouvre la fenêtre.
run: dependances $(BUILD_RELEASE)/build.ninja
	cmake --build $(BUILD_RELEASE) -j $(JOBS) --target calvendre-pseudo
	$(BUILD_RELEASE)/src/calvendre-pseudo

# Les paquets du programme de l'utilisateur, dans $(BUILD_RELEASE)/ : Debian,
# et RPM (rpmbuild, du paquet Debian rpm, posé par --paquets).
paquets:
	./scripts/installer-dependances.sh --paquets
	$(MAKE) $(BUILD_RELEASE)/build.ninja
	cmake --build $(BUILD_RELEASE) -j $(JOBS) --target package

# L'arbre aux sanitiseurs, avec clang 19 : les essais sous AddressSanitizer
# et UndefinedBehaviorSanitizer, et les cibles libFuzzer, sur un seul moteur
# compilé (clang 14 à 16 ne compilent pas ce code avec libstdc++ 12). À -O0,
# ses unités s'y compilent en un tiers de temps de moins qu'avec gcc, et ses
# rapports gardent fichiers et lignes.
$(BUILD_ASAN)/build.ninja:
	cmake -S . -B $(BUILD_ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang-19 \
	  -DCMAKE_CXX_COMPILER=clang++-19 -DPSEUDO_SANITISEURS=ON -DPSEUDO_FUZZ=ON -DPSEUDO_BENCHMARKS=OFF \
	  $(OPTIONS_ESSAIS)

test-asan: dependances $(BUILD_ASAN)/build.ninja
	cmake --build $(BUILD_ASAN) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(BUILD_ASAN) --output-on-failure -j $(JOBS)

bench: construire
	@for b in $(BUILD)/benchmarks/bench_*; do echo "== $$b"; $$b; done

# Cibles libFuzzer : `make fuzz DUREE=600` les lance toutes, FUZZ_PARALLELE
# à la fois, et `make fuzz-ci` en fait un tour court.
fuzz-construire: dependances $(BUILD_ASAN)/build.ninja
	cmake --build $(BUILD_ASAN) -j $(JOBS) --target cibles_fuzz

fuzz: fuzz-construire
	./fuzz/lancer.sh $(BUILD_ASAN) $(DUREE) $(FUZZ_PARALLELE)

# Durée fixe par cible : quatre à la fois, même sur deux cœurs, tiennent le
# tour en une minute et demie après la construction.
fuzz-ci: fuzz-construire
	GRAINE_FUZZ=1 ./fuzz/lancer.sh $(BUILD_ASAN) 15 4

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_RELEASE)
