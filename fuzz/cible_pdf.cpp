// Source PDF : l'extracteur tourne dans un processus enfant borné.
//
// Sous les sanitiseurs, l'enfant n'est borné que sur sa mémoire résidente,
// largement (l'espace d'adressage est réservé d'avance), et libFuzzer ne
// surveille que le parent. Chaque enfant reçoit donc ici une sentinelle plus
// serrée : il meurt au-delà de kMemoireEnfant résidents ou de kDureeEnfant,
// et avec son parent. Ces
// morts sont des « extracteur interrompu » comme les autres ; poppler
// n'étant pas instrumenté, c'est la réponse du parent qui est fuzzée.
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

#include "extraction_commune.hpp"

namespace {

constexpr unsigned long long kMemoireEnfant = 2ull << 30;
constexpr int kDureeEnfant = 20;  // secondes

unsigned long long residents() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  unsigned long long taille = 0, pages = 0;
  const int lus = std::fscanf(f, "%llu %llu", &taille, &pages);
  std::fclose(f);
  return lus == 2 ? pages * static_cast<unsigned long long>(::sysconf(_SC_PAGESIZE)) : 0;
}

void* sentinelle(void*) {
  for (int dixiemes = 0; dixiemes < kDureeEnfant * 10; ++dixiemes) {
    if (residents() > kMemoireEnfant) break;
    const timespec pause{0, 100'000'000};
    ::nanosleep(&pause, nullptr);
  }
  ::kill(::getpid(), SIGKILL);
  return nullptr;
}

void dans_l_enfant() {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  pthread_t fil;
  if (::pthread_create(&fil, nullptr, sentinelle, nullptr) == 0) ::pthread_detach(fil);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::pthread_atfork(nullptr, nullptr, dans_l_enfant);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  fuzz::fuzzer_extraction(donnees, taille, pseudonymisation::modele::FormatSource::pdf);
  return 0;
}
