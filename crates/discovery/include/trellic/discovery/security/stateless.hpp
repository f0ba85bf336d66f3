#pragma once

// The stateless message endpoints: best effort, without protocol state of
// their own. Each only keeps the remote endpoints of the other kind, one
// per GUID, in the order they were first added.

#include <vector>

#include "trellic/rtps/endpoints/reader_proxy.hpp"
#include "trellic/rtps/endpoints/writer_proxy.hpp"

namespace trellic_discovery::security::stateless {

using trellic_rtps::reader_proxy::ReaderProxy;
using trellic_rtps::writer_proxy::WriterProxy;

class StatelessMessageWriter {
 public:
  // Replaces the proxy with the same GUID in place, else appends.
  void add_reader_proxy(ReaderProxy proxy);
  const std::vector<ReaderProxy>& reader_proxies() const { return reader_proxies_; }

 private:
  std::vector<ReaderProxy> reader_proxies_;
};

class StatelessMessageReader {
 public:
  // Replaces the proxy with the same GUID in place, else appends.
  void add_writer_proxy(WriterProxy proxy);
  const std::vector<WriterProxy>& writer_proxies() const { return writer_proxies_; }

 private:
  std::vector<WriterProxy> writer_proxies_;
};

}  // namespace trellic_discovery::security::stateless
