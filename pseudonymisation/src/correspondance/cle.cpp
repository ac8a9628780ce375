/*
 * Copies, compares and wipes the bytes of a key; each object owns its own array, so wiping one
 * leaves its copies usable.
 */
#include "correspondance/cle.hpp"

#include <sodium.h>

#include <cstring>

namespace pseudonymisation::correspondance {

Cle::Cle() noexcept : octets_{} {}

Cle::Cle(std::span<const unsigned char, kTaille> octets) noexcept {
  std::memcpy(octets_.data(), octets.data(), kTaille);
}

Cle::Cle(const Cle& autre) noexcept { std::memcpy(octets_.data(), autre.octets_.data(), kTaille); }

Cle& Cle::operator=(const Cle& autre) noexcept {
  // `memcpy` between overlapping ranges is undefined, hence the test for self-assignment.
  if (this != &autre) std::memcpy(octets_.data(), autre.octets_.data(), kTaille);
  return *this;
}

Cle::~Cle() { sodium_memzero(octets_.data(), kTaille); }

bool Cle::operator==(const Cle& autre) const noexcept {
  return sodium_memcmp(octets_.data(), autre.octets_.data(), kTaille) == 0;
}

}  // namespace pseudonymisation::correspondance
