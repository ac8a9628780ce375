#include "conformite.hpp"

#include <atomic>

namespace pseudonymisation::conformite {

namespace {

// Rempli au plus une fois, jamais libéré : il vit autant que le processus.
std::atomic<const PrerequisEnvoi*> g_prerequis{nullptr};

}  // namespace

bool installer_prerequis_envoi(std::unique_ptr<PrerequisEnvoi> prerequis) {
  if (!prerequis) return false;
  const PrerequisEnvoi* attendu = nullptr;
  if (!g_prerequis.compare_exchange_strong(attendu, prerequis.get(), std::memory_order_acq_rel)) return false;
  prerequis.release();
  return true;
}

const PrerequisEnvoi* prerequis_installe() { return g_prerequis.load(std::memory_order_acquire); }

}  // namespace pseudonymisation::conformite
