#pragma once

// The subcommands. Each returns success or the error text that main prints
// after "error: ".

#include <expected>
#include <string>

#include "output.hpp"
#include "replay_opts.hpp"
#include "writer_runtime.hpp"

namespace trellic_replay {

using CommandResult = std::expected<void, std::string>;

// A summary of the header and the frames; prints nothing when a frame is bad.
// Frames that name no topic fail the command after the summary.
CommandResult cmd_inspect(const std::string& path, Output& out);
// One comma-separated line per frame, printed as the frames are read.
CommandResult cmd_dump(const std::string& path, Output& out);
// The frames paced by their timestamps, each printed as one line or, with
// inject, published through `inject_runtime`; the count on stderr. With
// inject, frames that name no topic are not published, and they fail the
// command at its end, as do frames that may have reached no reader.
CommandResult cmd_replay(const ReplayOpts& opts, Output& out, WriterRuntime& inject_runtime);

}  // namespace trellic_replay
