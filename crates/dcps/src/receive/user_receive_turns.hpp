#pragma once

// The user socket of a process whose takes read it too (see
// user_receive_turn.hpp): the receive thread's loop.
// The takes' side is receive_queued_user_traffic (dispatcher.hpp).

#include <atomic>
#include <string_view>

namespace trellic_dcps::runtime {

class RuntimeCore;

// Stands aside while takes keep the user socket empty; otherwise waits until
// the socket is readable and receives in its turn. Returns once the stop
// flag is set.
void receive_user_traffic_in_turns(RuntimeCore& runtime, const std::atomic<bool>& stop,
                                   std::string_view short_name);

}  // namespace trellic_dcps::runtime
