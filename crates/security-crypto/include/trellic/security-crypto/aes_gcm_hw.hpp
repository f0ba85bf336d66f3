#pragma once

// What the processor offers the AES-GCM code, and a one-line report of it.
// The backend name only describes the processor; the AES-GCM implementation
// picks its own code path.

#include <string>
#include <string_view>

namespace trellic_security_crypto::aes_gcm_hw {

enum class CpuArch { kX86_64, kAarch64, kOther };

struct CryptoCapabilities {
  bool aes = false;     // AES instructions (AES-NI)
  bool pclmul = false;  // carry-less multiplication (PCLMULQDQ; PMULL on 64-bit Arm)
  bool sha2 = false;    // SHA extensions
  bool simd = false;    // AVX2
  CpuArch arch = CpuArch::kOther;
};

// "x86_64", "aarch64" or "other".
std::string_view arch_text(CpuArch arch);

// The processor's capabilities, read from the processor identification on the
// first call (thread-safe) and kept for the rest of the process.
const CryptoCapabilities& cached();

std::string_view backend_name(const CryptoCapabilities& caps);

// Both AES and carry-less multiplication in hardware.
bool fully_accelerated(const CryptoCapabilities& caps);

// "arch=... aes=... pclmul=... sha2=... simd=... backend=... fully_accelerated=...",
// without a line feed.
std::string render_report(const CryptoCapabilities& caps);

// The report of this processor.
std::string report();

}  // namespace trellic_security_crypto::aes_gcm_hw
