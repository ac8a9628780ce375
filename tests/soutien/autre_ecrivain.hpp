// Un autre processus qui tient le verrou d'un dossier des copies, comme une
// autre session ou un autre poste qui y écrit en ce moment. `partir` le tue :
// le noyau lâche son verrou, comme à la fin d'un programme.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "paquet.hpp"

namespace application::essais {

class AutreEcrivain {
 public:
  explicit AutreEcrivain(const std::filesystem::path& copies) {
    int tube[2];
    if (::pipe(tube) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = ::open((copies / paquet::kNomVerrou).c_str(), O_RDWR | O_CREAT, 0600);
      const char octet = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'o' : 'n';
      (void)!::write(tube[1], &octet, 1);
      ::pause();
      ::_exit(0);
    }
    char octet = 0;
    tient_ = pid_ > 0 && ::read(tube[0], &octet, 1) == 1 && octet == 'o';
    ::close(tube[0]);
    ::close(tube[1]);
  }
  ~AutreEcrivain() { partir(); }
  AutreEcrivain(const AutreEcrivain&) = delete;
  AutreEcrivain& operator=(const AutreEcrivain&) = delete;

  // Le verrou est pris : l'autre écrit.
  bool tient() const { return tient_; }

  void partir() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool tient_ = false;
};

}  // namespace application::essais
