// Rejoue des entrées de fuzzing sans libFuzzer : chaque fichier des dossiers
// (ou chaque fichier) donnés en argument passe une fois par
// `LLVMFuzzerTestOneInput`, dans l'ordre des noms. Un dossier absent ne
// compte pas : une cible peut n'avoir encore aucune régression. Une panne
// ou une promesse rompue arrête le programme sur le nom de l'entrée.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
  std::vector<fs::path> entrees;
  for (int i = 1; i < argc; ++i) {
    const fs::path chemin = argv[i];
    if (fs::is_directory(chemin)) {
      for (const auto& e : fs::directory_iterator(chemin))
        if (e.is_regular_file()) entrees.push_back(e.path());
    } else if (fs::is_regular_file(chemin)) {
      entrees.push_back(chemin);
    }
  }
  std::sort(entrees.begin(), entrees.end());
  for (const fs::path& chemin : entrees) {
    std::fprintf(stderr, "entrée %s\n", chemin.c_str());
    std::ifstream f(chemin, std::ios::binary);
    const std::string octets((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // Un tampon à part, de la taille exacte : un débordement de lecture
    // reste visible sous AddressSanitizer.
    std::vector<std::uint8_t> tampon(octets.begin(), octets.end());
    LLVMFuzzerTestOneInput(tampon.data(), tampon.size());
  }
  std::printf("%zu entrées rejouées\n", entrees.size());
  return 0;
}
