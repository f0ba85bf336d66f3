/*
 * Reads the processor identification once to learn which AES-GCM related instructions exist, and
 * keeps the result in a process-wide cache. It also turns any capability set into a backend name
 * and a one-line report. detect fills a CryptoCapabilities that cached stores on first use.
 * backend_name and fully_accelerated look only at arch, aes and pclmul, while render_report joins
 * every field and both derived values in a fixed key order.
 */
#include "trellic/security-crypto/aes_gcm_hw.hpp"

#include <cpuid.h>

namespace trellic_security_crypto::aes_gcm_hw {

namespace {

// Processor identification bits: leaf 1 ECX and leaf 7 (sub-leaf 0) EBX.
constexpr unsigned kLeaf1EcxPclmulqdq = 1u << 1;
constexpr unsigned kLeaf1EcxAes = 1u << 25;
constexpr unsigned kLeaf7EbxAvx2 = 1u << 5;
constexpr unsigned kLeaf7EbxSha = 1u << 29;

// Sets the architecture to x86_64 without checking. A flag stays false when __get_cpuid or
// __get_cpuid_count reports its leaf unavailable, so a processor without leaf 7 shows sha2 and
// simd as false.
CryptoCapabilities detect() {
  CryptoCapabilities caps;
  caps.arch = CpuArch::kX86_64;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0) {
    caps.aes = (ecx & kLeaf1EcxAes) != 0;
    caps.pclmul = (ecx & kLeaf1EcxPclmulqdq) != 0;
  }
  // Returns 0 when the processor has no leaf 7.
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0) {
    caps.simd = (ebx & kLeaf7EbxAvx2) != 0;
    caps.sha2 = (ebx & kLeaf7EbxSha) != 0;
  }
  return caps;
}

std::string_view bool_text(bool value) { return value ? "true" : "false"; }

}  // namespace

std::string_view arch_text(CpuArch arch) {
  switch (arch) {
    case CpuArch::kX86_64: return "x86_64";
    case CpuArch::kAarch64: return "aarch64";
    case CpuArch::kOther: break;
  }
  return "other";
}

const CryptoCapabilities& cached() {
  // A function-local static is initialised once; concurrent first callers wait.
  static const CryptoCapabilities kCache = detect();
  return kCache;
}

// Without AES, x86_64 and aarch64 get their software name whatever pclmul says; with AES, pclmul
// picks between the two hardware names. kOther always gives software.
std::string_view backend_name(const CryptoCapabilities& caps) {
  switch (caps.arch) {
    case CpuArch::kX86_64:
      if (!caps.aes) return "x86_64-software";
      return caps.pclmul ? "aes-ni+pclmulqdq" : "aes-ni-only";
    case CpuArch::kAarch64:
      if (!caps.aes) return "aarch64-software";
      return caps.pclmul ? "armv8-aes+pmull" : "armv8-aes-only";
    case CpuArch::kOther: break;
  }
  return "software";
}

bool fully_accelerated(const CryptoCapabilities& caps) { return caps.aes && caps.pclmul; }

std::string render_report(const CryptoCapabilities& caps) {
  std::string out = "arch=";
  out.append(arch_text(caps.arch))
      .append(" aes=").append(bool_text(caps.aes))
      .append(" pclmul=").append(bool_text(caps.pclmul))
      .append(" sha2=").append(bool_text(caps.sha2))
      .append(" simd=").append(bool_text(caps.simd))
      .append(" backend=").append(backend_name(caps))
      .append(" fully_accelerated=").append(bool_text(fully_accelerated(caps)));
  return out;
}

std::string report() { return render_report(cached()); }

}  // namespace trellic_security_crypto::aes_gcm_hw
