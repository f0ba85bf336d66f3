#include "cmd_aes_gcm.hpp"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "trellic/foundation/endian.hpp"
#include "trellic/security-crypto/aes_gcm_hw.hpp"
#include "aes_gcm_cipher.hpp"
#include "aes_gcm_options.hpp"
#include "throughput_text.hpp"

namespace trellic_perf {

namespace {

using aes_gcm_cipher::AesGcm;
using aes_gcm_cipher::kTagBytes;
using aes_gcm_cipher::Nonce;
using aes_gcm_options::Suite;
using Clock = std::chrono::steady_clock;
namespace aes_gcm_hw = trellic_security_crypto::aes_gcm_hw;

// A fixed benchmark key so that runs are repeatable. It protects nothing:
// only synthetic data is ever sealed with it. AES-128 uses its first half.
constexpr std::uint8_t kBenchmarkKey[32] = {
    0x62, 0x65, 0x6e, 0x63, 0x68, 0x6d, 0x61, 0x72, 0x6b, 0x2d, 0x6f, 0x6e, 0x6c, 0x79, 0x2d, 0x31,
    0x62, 0x65, 0x6e, 0x63, 0x68, 0x6d, 0x61, 0x72, 0x6b, 0x2d, 0x6f, 0x6e, 0x6c, 0x79, 0x2d, 0x32,
};

constexpr std::uint8_t kAssociatedData[] = {'t', 'r', 'e', 'l', 'l', 'i', 'c', '-', 'p', 'e', 'r', 'f'};

// Four zero bytes, then the counter as a big-endian u64.
Nonce nonce_for(std::uint64_t counter) {
  Nonce nonce{};
  trellic_foundation::endian::store<std::uint64_t>(nonce.data() + 4, counter, /*little=*/false);
  return nonce;
}

void fail(const std::string& message) { std::fprintf(stderr, "trellic-perf aes-gcm: %s\n", message.c_str()); }

}  // namespace

int cmd_aes_gcm(std::span<const std::string_view> args) {
  const auto options = aes_gcm_options::parse(args);
  if (!options) {
    std::fprintf(stderr, "%s\n", options.error().c_str());
    return 2;
  }
  const std::uint64_t total = options->total_bytes;
  const std::size_t block = options->block_bytes;
  std::string header = "trellic-perf aes-gcm: suite=";
  header.append(aes_gcm_options::suite_name(options->suite))
      .append(" block=").append(std::to_string(block))
      .append("B total=").append(std::to_string(total))
      .append("B backend=").append(aes_gcm_hw::backend_name(aes_gcm_hw::cached()))
      .append("\n");
  std::fputs(header.c_str(), stdout);
  std::fflush(stdout);

  const std::span<const std::uint8_t> key(kBenchmarkKey, options->suite == Suite::kAes256Gcm ? 32 : 16);
  auto cipher = AesGcm::create(key);
  if (!cipher) {
    fail("the AES-GCM implementation rejected the benchmark key");
    return 1;
  }

  std::vector<std::uint8_t> plaintext(block);
  for (std::size_t i = 0; i < block; ++i) plaintext[i] = static_cast<std::uint8_t>(i % 256);
  // The ciphertext and its tag: each seal writes here from the plaintext,
  // as `openssl speed` times it, so the loop times the cipher alone.
  std::vector<std::uint8_t> sealed(block + kTagBytes);

  if (total < block) {
    fail("total < block, nothing to bench");
    return 2;
  }
  const std::uint64_t iterations = total / block;

  const auto seal_start = Clock::now();
  for (std::uint64_t counter = 1; counter <= iterations; ++counter) {
    const auto tag = cipher->seal(nonce_for(counter), kAssociatedData, plaintext, sealed);
    if (!tag) {
      fail("seal failed at iter " + std::to_string(counter));
      return 1;
    }
    std::copy(tag->begin(), tag->end(), sealed.begin() + static_cast<std::ptrdiff_t>(block));
  }
  const auto seal_elapsed = Clock::now() - seal_start;
  std::fputs(throughput_text::result_line("encrypt", total, iterations, seal_elapsed).c_str(), stdout);
  std::fflush(stdout);

  // The last sealed block (counter = iterations) is opened again and again,
  // each time from the sealed buffer into another one.
  std::vector<std::uint8_t> opened(block);
  const Nonce last_nonce = nonce_for(iterations);
  const auto open_start = Clock::now();
  for (std::uint64_t i = 0; i < iterations; ++i) {
    if (!cipher->open(last_nonce, kAssociatedData, sealed, opened)) {
      fail("open failed");
      return 1;
    }
  }
  const auto open_elapsed = Clock::now() - open_start;
  std::fputs(throughput_text::result_line("decrypt", total, iterations, open_elapsed).c_str(), stdout);
  return 0;
}

}  // namespace trellic_perf
