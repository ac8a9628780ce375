#include "hote_commandes.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <vector>

extern char** environ;

namespace application::surface {

std::expected<int, std::string> HoteCommandes::executer(const fs::path& programme,
                                                        std::span<const std::string> arguments) {
  std::vector<std::string> textes;
  textes.push_back(programme.string());
  textes.insert(textes.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& t : textes) argv.push_back(t.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (const int e = posix_spawnp(&pid, textes.front().c_str(), nullptr, nullptr, argv.data(), environ); e != 0) {
    return std::unexpected(std::string(std::strerror(e)));
  }
  int statut = 0;
  while (waitpid(pid, &statut, 0) < 0) {
    if (errno != EINTR) return std::unexpected(std::string(std::strerror(errno)));
  }
  return WIFEXITED(statut) ? WEXITSTATUS(statut) : -1;
}

}  // namespace application::surface
