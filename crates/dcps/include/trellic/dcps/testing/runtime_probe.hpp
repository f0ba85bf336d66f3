#pragma once

// For tests only: the one way a test reaches past a runtime's operations into
// its parts, to look at state no program needs (a writer's history, a
// cache's bounds), to put a part into a state that is hard to bring about
// (a poisoned lock, a chosen registry), or to send from the runtime's own
// socket. Each call takes the part's lock for the call alone.

#include <optional>
#include <span>
#include <type_traits>

#include "receive/dispatcher.hpp"
#include "runtime/runtime_core.hpp"
#include "trellic/dcps/runtime/runtime.hpp"

namespace trellic_dcps::runtime {

class RuntimeProbe {
 public:
  // look(part) under the part's lock: false (void look) or none when the
  // part is missing or its lock poisoned, else true or what look returned.
  template <typename Look>
  static auto with_writer_slot(DcpsRuntime& runtime, const EntityId& writer, Look look) {
    return with_locked(core(runtime).writer_slot(writer).get(), look);
  }
  template <typename Look>
  static auto with_reader_slot(DcpsRuntime& runtime, const EntityId& reader, Look look) {
    return with_locked(core(runtime).reader_slot(reader).get(), look);
  }
  template <typename Look>
  static auto with_sedp(DcpsRuntime& runtime, Look look) {
    return with_locked(&core(runtime).sedp_, look);
  }
  template <typename Look>
  static auto with_participants(DcpsRuntime& runtime, Look look) {
    return with_locked(&core(runtime).participants_, look);
  }
  template <typename Look>
  static auto with_type_lookup_server(DcpsRuntime& runtime, Look look) {
    return with_locked(&core(runtime).type_lookup_server_, look);
  }
  template <typename Look>
  static auto with_type_lookup_client(DcpsRuntime& runtime, Look look) {
    return with_locked(&core(runtime).type_lookup_client_, look);
  }

  // Marks a lock poisoned, as a failure while it was held would.
  enum class Lock { ThreadList, Sedp, UserWriters, UserReaders };
  static void poison(DcpsRuntime& runtime, Lock lock) {
    RuntimeCore& parts = core(runtime);
    switch (lock) {
      case Lock::ThreadList:
        parts.thread_handles_.poison();
        break;
      case Lock::Sedp:
        parts.sedp_.poison();
        break;
      case Lock::UserWriters:
        parts.user_writers_.poison();
        break;
      case Lock::UserReaders:
        parts.user_readers_.poison();
        break;
    }
  }
  static void poison_writer_slot(DcpsRuntime& runtime, const EntityId& writer) {
    if (const auto slot = core(runtime).writer_slot(writer)) slot->poison();
  }
  static void poison_reader_slot(DcpsRuntime& runtime, const EntityId& reader) {
    if (const auto slot = core(runtime).reader_slot(reader)) slot->poison();
  }

  // The receive threads' dispatch, with the answers left in outbox.
  static void dispatch_datagram(DcpsRuntime& runtime, Traffic traffic, std::span<const std::uint8_t> datagram,
                                Outbox& outbox, const std::optional<Locator>& source = std::nullopt) {
    runtime::dispatch_datagram(core(runtime), traffic, datagram, runtime.now(), outbox, source);
  }

  // The operations the receive path and registration run inside.
  static std::expected<void, DcpsError> announce_publication(
      DcpsRuntime& runtime, const trellic_rtps::publication_data::PublicationBuiltinTopicData& publication) {
    return core(runtime).announce_publication(publication);
  }
  static std::expected<void, DcpsError> announce_subscription(
      DcpsRuntime& runtime, const trellic_rtps::subscription_data::SubscriptionBuiltinTopicData& subscription) {
    return core(runtime).announce_subscription(subscription);
  }
  static void match_local_writer(DcpsRuntime& runtime, const EntityId& writer) {
    core(runtime).match_local_writer_against_cache(writer);
  }
  static void match_local_reader(DcpsRuntime& runtime, const EntityId& reader) {
    core(runtime).match_local_reader_against_cache(reader);
  }
  static std::uint32_t take_entity_key(DcpsRuntime& runtime) { return core(runtime).take_entity_key(); }
  static SecurityStackRef installed_security_stack(DcpsRuntime& runtime) {
    return core(runtime).security_builtin_snapshot();
  }

  // Sends from the runtime's user socket: answers come back to its receive
  // thread.
  static bool send_from_user_socket(DcpsRuntime& runtime, const Locator& destination,
                                    std::span<const std::uint8_t> datagram) {
    return core(runtime).sockets().user_socket.send(destination, datagram).has_value();
  }

 private:
  static RuntimeCore& core(DcpsRuntime& runtime) { return *runtime.core_; }

  template <typename Lock, typename Look>
  static auto with_locked(Lock* lock, Look look) {
    using Part = decltype(**lock->lock());
    using Result = std::invoke_result_t<Look, Part>;
    if constexpr (std::is_void_v<Result>) {
      if (lock == nullptr) return false;
      auto held = lock->lock();
      if (!held) return false;
      look(**held);
      return true;
    } else {
      if (lock == nullptr) return std::optional<Result>();
      auto held = lock->lock();
      if (!held) return std::optional<Result>();
      return std::optional<Result>(look(**held));
    }
  }
};

}  // namespace trellic_dcps::runtime
