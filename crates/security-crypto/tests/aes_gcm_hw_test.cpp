/*
 * Checks the exact report text for fixed capability sets on all three architectures. It also
 * checks that the running processor's cached capabilities are one object whose report never
 * changes.
 */
#include "trellic/security-crypto/aes_gcm_hw.hpp"

#include <gtest/gtest.h>

using namespace trellic_security_crypto::aes_gcm_hw;

// Each case pins the whole report, so backend naming, fully_accelerated and key order are checked
// together. The kOther case shows backend=software with fully_accelerated=true, because
// fully_accelerated looks only at aes and pclmul.
TEST(AesGcmHw, BackendNamesAndReports) {
  const struct {
    CryptoCapabilities caps;
    const char* report;
  } cases[] = {
      {{true, true, true, true, CpuArch::kX86_64},
       "arch=x86_64 aes=true pclmul=true sha2=true simd=true backend=aes-ni+pclmulqdq fully_accelerated=true"},
      {{true, false, false, false, CpuArch::kX86_64},
       "arch=x86_64 aes=true pclmul=false sha2=false simd=false backend=aes-ni-only fully_accelerated=false"},
      {{false, true, false, false, CpuArch::kX86_64},
       "arch=x86_64 aes=false pclmul=true sha2=false simd=false backend=x86_64-software fully_accelerated=false"},
      // SHA and AVX2 change nothing but their own fields.
      {{false, false, true, true, CpuArch::kX86_64},
       "arch=x86_64 aes=false pclmul=false sha2=true simd=true backend=x86_64-software fully_accelerated=false"},
      {{false, true, false, false, CpuArch::kAarch64},
       "arch=aarch64 aes=false pclmul=true sha2=false simd=false backend=aarch64-software fully_accelerated=false"},
      {{true, false, false, false, CpuArch::kAarch64},
       "arch=aarch64 aes=true pclmul=false sha2=false simd=false backend=armv8-aes-only fully_accelerated=false"},
      {{true, true, false, false, CpuArch::kAarch64},
       "arch=aarch64 aes=true pclmul=true sha2=false simd=false backend=armv8-aes+pmull fully_accelerated=true"},
      {{true, true, false, false, CpuArch::kOther},
       "arch=other aes=true pclmul=true sha2=false simd=false backend=software fully_accelerated=true"},
  };
  for (const auto& c : cases) EXPECT_EQ(render_report(c.caps), c.report);
}

TEST(AesGcmHw, ThisProcessorIsReportedOnceAndTheSameEveryTime) {
  // detect sets kX86_64 unconditionally, so this does not depend on which identification bits are
  // set.
  EXPECT_EQ(cached().arch, CpuArch::kX86_64);
  // The same address shows that each call returns the function-local static rather than running
  // detection again.
  EXPECT_EQ(&cached(), &cached());
  EXPECT_EQ(report(), report());
  EXPECT_EQ(report(), render_report(cached()));
}
