/*
 * Starts a participant runtime for a C caller and polls it until enough remote participants are
 * known, turning every failure or exception into a null handle or a status code.
 */
#include "trellic/trellic-c/handles.hpp"

#include <chrono>
#include <cstdio>
#include <new>

#include "trellic/trellic-c/poll_wait.hpp"
#include "random_guid_prefix.hpp"

extern "C" {

trellic::TrellicRuntime* trellic_runtime_create(std::uint32_t domain_id) {
  try {
    auto runtime = trellic_dcps::runtime::DcpsRuntime::start(domain_id, trellic::random_guid_prefix::make(),
                                                             trellic_dcps::runtime::RuntimeConfig{});
    // Only a failed start is reported on stderr; an exception from start or from the allocation
    // returns null without a message.
    if (!runtime) {
      // The caller learns only that it failed; the reason goes to the person.
      std::fprintf(stderr, "trellic: cannot start a participant on domain %u: %s\n", domain_id,
                   runtime.error().text.c_str());
      return nullptr;
    }
    return new trellic::TrellicRuntime{std::move(*runtime)};
  } catch (...) {
    return nullptr;
  }
}

std::int32_t trellic_runtime_wait_for_peers(const trellic::TrellicRuntime* runtime, std::int32_t min_peers,
                                            std::uint64_t timeout_ms) {
  if (runtime == nullptr) return trellic::status_codes::kBadArgument;
  try {
    auto enough = [&] {
      // The discovered count saturates at the int32 maximum before the comparison, so a min_peers
      // of 0 or less holds at the first test.
      return min_peers <= trellic::poll_wait::count_as_i32(runtime->runtime->discovered_participants().size());
    };
    return trellic::poll_wait::poll_until(enough, timeout_ms, std::chrono::milliseconds(50));
  } catch (...) {
    return trellic::status_codes::kFailed;
  }
}
}
